#pragma once
// Saving station names to a names file and merging one back into the table.
//
// A names file has one line per station: a quote, the address as 12 upper-case hexadecimal
// digits, a quote, a comma, a quote, the name (0 to 12 characters), a quote and CR LF.

#include <cstdint>
#include <string_view>

#include "console/files.h"
#include "names/prompt_area.h"
#include "stations/station_table.h"
#include "text/text.h"

class Console;

// The names file the user works with: Load and Save on the names screen, and the name of the
// last file loaded or saved, which the next save offers. Made once by the shell: the name
// lasts from one visit of the screen to the next.
class NamesFile {
  public:
    NamesFile(const Ui& ui, Stations& stations);
    NamesFile(const NamesFile&) = delete;
    NamesFile& operator=(const NamesFile&) = delete;

    // Each is false when it ended on a message that must stay on the screen.
    bool LoadNames();
    bool SaveNames();

    FixedString<255> NamesFileName;

  private:
    void ClearMessageRow();
    FixedString<255> EnterFileName(bool& escaped);
    void ShowOpenFailure(int16_t code);
    bool EscPressed();
    void ShowBadLine(std::string_view line);
    // The file is open: its lines merged until its end, a bad line, a full table or Esc.
    bool MergeOpenFile();
    bool WriteNamesFile();

    Console& con_;
    Screen& screen;
    PromptArea prompt_;
    Stations& stations_;
    InputFile input_;
    OutputFile output_;
};

// Splits a names file into lines as Load reads it, one byte at a time: a line ends at CR, at
// LF, or at CR LF; only its first 255 characters are kept, and the file ends at a Ctrl-Z or at
// its physical end.
struct NamesLineReader {
    FixedString<255> line;
    bool inLine = false;   // characters of a line without its end have been taken
    bool afterCr = false;  // an LF now belongs to the CR before it
    bool ended = false;    // the file's end was met; take no more bytes
};
// True when a line is complete; it stays in reader.line until the next byte is taken.
bool TakeNamesByte(NamesLineReader& reader, uint8_t byte);
// At the physical end: true when a last line without a line end is complete.
bool TakeNamesEnd(NamesLineReader& reader);

// A well-formed line has at least 16 characters with a quote, a quote, a comma and a quote
// as characters 1, 14, 15 and 16. Its address is characters 2 to 13, taken without a digit
// check; its name is what follows the line's first comma-and-quote pair up to the next quote
// (empty when none follows), cut to 12. False when the line is not well-formed.
bool ParseNamesLine(std::string_view line, StationAddress& address, StationName& name);

enum class NamesLineResult : uint8_t { Stored, BadLine, TableFull };
// Names the station of a line, inserting it (not yet seen) when its address is new.
NamesLineResult MergeNamesLine(Stations& stations, std::string_view line);

constexpr std::size_t NamesLineCapacity = 31;
// The line that Save writes for a station, CR LF included.
FixedString<NamesLineCapacity> FormatNamesLine(const StationAddress& address,
                                               const StationName& name);
