#include "names/names_file.h"

#include "console/console.h"
#include "console/error_text.h"
#include "console/files.h"
#include "console/keys.h"
#include "console/line_input.h"
#include "console/screen.h"
#include "names/prompt_area.h"
#include "names/station_entry.h"
#include "text/error_text.h"
#include "ui/colours.h"
#include "ui/ui.h"

namespace {

constexpr uint8_t Quote = '"';
constexpr int FileNameLength = 70;
constexpr int ShownBadLineLength = 56;
// The save prompt shows a long remembered name shortened so that this much of its row is left
// for typing another.
constexpr int SaveTypingRoom = 24;

}  // namespace

NamesFile::NamesFile(const Ui& ui, Stations& stations)
    : con_(ui.con), screen(ui.screen), prompt_(ui, stations), stations_(stations) {}

// Blanks row 23 of the prompt area: it may still hold the overwrite question, which a shorter
// message would leave half visible. The frame in column 80 stays.
void NamesFile::ClearMessageRow() {
    screen.MoveTo(PromptLeft, 23);
    screen.PutRepeated(' ', PromptWidth);
    screen.MoveTo(PromptLeft, 23);
}

// A file name typed at the cursor, no longer than what fits on the rest of its row.
FixedString<255> NamesFile::EnterFileName(bool& escaped) {
    const int room = prompt_.PromptRoom();
    return LineInput(con_, 0, room < FileNameLength ? room : FileNameLength, false, escaped);
}

void NamesFile::ShowOpenFailure(int16_t code) {
    ClearMessageRow();
    const std::string_view before = "Unable to open file \"";
    const std::string_view after = "\" -- ";
    const std::string_view cause = ErrorText(code);
    screen.PutText(before);
    // The name gives way, so that the cause is always shown whole.
    prompt_.PutShortened(
        NamesFileName, PromptWidth - static_cast<int>(before.size() + after.size() + cause.size()));
    screen.PutText(after);
    ShowError(screen, code);
}

// Whether Esc was pressed since the last look; other keys pressed meanwhile are dropped, as
// they were meant for a load that took its time.
bool NamesFile::EscPressed() {
    while (con_.KeyWaiting()) {
        if (con_.ReadKey().Code == KeyEsc) return true;
    }
    return false;
}

void NamesFile::ShowBadLine(std::string_view line) {
    ClearMessageRow();
    Beep(con_);
    if (line.size() > ShownBadLineLength) line = line.substr(0, ShownBadLineLength);
    Beep(con_);
    screen.PutText("BAD INPUT ENCOUNTERED: ");
    const std::size_t room = static_cast<std::size_t>(prompt_.PromptRoom());
    if (line.size() > room) line = line.substr(0, room);
    screen.PutGlyphs(line);  // its bytes may be cursor moves; they show as glyphs
}

bool TakeNamesByte(NamesLineReader& reader, uint8_t byte) {
    if (reader.ended) return false;
    if (reader.afterCr) {
        reader.afterCr = false;
        if (byte == 10) return false;
    }
    if (byte == 26) {
        reader.ended = true;
        const bool complete = reader.inLine;
        reader.inLine = false;
        return complete;
    }
    if (!reader.inLine) {
        reader.line.Clear();
        reader.inLine = true;
    }
    // CR LF from DOS, LF alone from an editor elsewhere, CR alone: each ends one line.
    if (byte == 13 || byte == 10) {
        reader.afterCr = byte == 13;
        reader.inLine = false;
        return true;
    }
    reader.line.Append(static_cast<char>(byte));  // past 255 characters the rest is skipped
    return false;
}

bool TakeNamesEnd(NamesLineReader& reader) {
    if (reader.ended) return false;
    reader.ended = true;
    const bool complete = reader.inLine;
    reader.inLine = false;
    return complete;
}

bool ParseNamesLine(std::string_view line, StationAddress& address, StationName& name) {
    if (line.size() < 16 || line[0] != Quote || line[13] != Quote || line[14] != ',' ||
        line[15] != Quote)
        return false;
    address = HexTextToAddress(line.substr(1, 12));
    // The first comma-and-quote pair can lie inside the address; characters 15 and 16 are one.
    const std::size_t start = line.find(",\"") + 2;
    const std::size_t end = line.find(Quote, start);
    if (end == std::string_view::npos) {
        name.Clear();
    } else {
        name = line.substr(start, end - start);
    }
    return true;
}

NamesLineResult MergeNamesLine(Stations& stations, std::string_view line) {
    StationAddress address;
    StationName name;
    if (!ParseNamesLine(line, address, name)) return NamesLineResult::BadLine;
    const uint16_t index = stations.FindStation(address);
    if (index == 0) {
        return stations.InsertStation(address, name, false) == 0 ? NamesLineResult::TableFull
                                                                 : NamesLineResult::Stored;
    }
    stations.Table[index].Name = name;
    return NamesLineResult::Stored;
}

FixedString<NamesLineCapacity> FormatNamesLine(const StationAddress& address,
                                               const StationName& name) {
    FixedString<NamesLineCapacity> line;
    line.Append(Quote);
    for (int i = 0; i < 6; ++i) {
        const uint8_t byte = static_cast<uint8_t>(address.text[i]);
        char hex[2];
        FormatHexByte(hex, byte);
        line.Append(hex[0]);
        line.Append(hex[1]);
    }
    line.Append(Quote);
    line.Append(',');
    line.Append(Quote);
    for (std::size_t i = 0; i < name.Size(); ++i) line.Append(name.text[i]);
    line.Append(Quote);
    line.Append(13);
    line.Append(10);
    return line;
}

bool NamesFile::LoadNames() {
    prompt_.ClearPromptArea();
    screen.PutText("Load what file: ");
    bool escaped = false;
    // File names are used as typed: upper-casing them finds another file, or none, on a
    // case-sensitive file system.
    const FixedString<255> answer = EnterFileName(escaped);
    if (!answer.Empty()) NamesFileName = answer;
    if (escaped) {
        prompt_.ClearPromptArea();
        return true;
    }

    const int16_t code = OpenForReading(input_, NamesFileName);
    if (code != FileOk) {
        ShowOpenFailure(code);
        NamesFileName.Clear();
        return false;
    }
    const bool cleared = MergeOpenFile();
    CloseInput(input_);
    if (cleared) prompt_.ClearPromptArea();
    return cleared;
}

bool NamesFile::MergeOpenFile() {
    NamesLineReader reader;
    int sinceLook = 0;
    while (!reader.ended) {
        uint8_t byte = 0;
        FileRead got = FileRead::Byte;
        const int16_t code = ReadByte(input_, byte, got);
        if (code != FileOk) {
            screen.MoveTo(2, 23);
            ShowError(screen, code);
            return false;
        }
        // A huge file, a device without end or a slow pipe: Esc stops the load, which keeps
        // the stations merged so far. A buffer takes far less than 100 ms to go through.
        if (got == FileRead::Waiting || ++sinceLook >= FileBufferSize) {
            sinceLook = 0;
            if (EscPressed()) return true;
            if (got == FileRead::Waiting) continue;
        }
        const bool atEnd = got == FileRead::End;
        if (!(atEnd ? TakeNamesEnd(reader) : TakeNamesByte(reader, byte))) continue;
        switch (MergeNamesLine(stations_, reader.line)) {
            case NamesLineResult::Stored:
                break;
            case NamesLineResult::BadLine:
                ShowBadLine(reader.line);
                return false;
            case NamesLineResult::TableFull:
                screen.MoveTo(2, 23);
                Beep(con_);
                screen.PutText("Station table full");
                return false;
        }
    }
    return true;
}

bool NamesFile::SaveNames() {
    prompt_.ClearPromptArea();
    if (NamesFileName.Empty()) NamesFileName = "NAMES.EN";
    const std::string_view before = "Save to what file (press Enter for ";
    const std::string_view after = "): ";
    screen.PutText(before);
    prompt_.PutShortened(
        NamesFileName,
        PromptWidth - static_cast<int>(before.size() + after.size()) - SaveTypingRoom);
    screen.PutText(after);
    bool escaped = false;
    const FixedString<255> answer = EnterFileName(escaped);
    if (escaped) {
        prompt_.ClearPromptArea();
        return true;
    }
    if (!answer.Empty()) NamesFileName = answer;

    if (FileExists(NamesFileName)) {
        screen.MoveTo(2, 23);
        screen.PutText("File already exsists.  Overwrite (y/n) ? ");
        bool noAnswer = false;
        const char reply = AskYesNo(con_, noAnswer);
        screen.PutChar(static_cast<uint8_t>(reply));
        screen.PutLine();
        if (reply == 'N') {
            prompt_.ClearPromptArea();
            return true;
        }
    }
    if (!WriteNamesFile()) return false;
    prompt_.ClearPromptArea();
    return true;
}

bool NamesFile::WriteNamesFile() {
    int16_t code = CreateForSaving(output_, NamesFileName);
    for (uint16_t i = 1; code == FileOk && i <= stations_.Count; ++i) {
        const StationRecord& station = stations_.Table[i];
        code = WriteText(output_, FormatNamesLine(station.Address, station.Name));
    }
    if (code == FileOk) code = FinishSaving(output_);
    if (code != FileOk) {
        AbandonSaving(output_);
        ShowOpenFailure(code);
        return false;
    }
    return true;
}
