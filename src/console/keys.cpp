/*
 * Translates between terminal keys, Unicode and code page 437, and decides which keys reach the
 * program. DecodeTerminalKey turns a terminal key into one character code, or into 0 and a scan
 * code, and uses the glyph table backwards for characters beyond ASCII. ParseEscape tells how many
 * of the keys waiting behind an Esc belong to it. Keyboard holds at most one key, from Offer to
 * Take, and applies the paste rules by the count of open prompts and by whether the key taken last
 * was pasted.
 */
#include "console/keys.h"

namespace {

// Sixteen codes a row.
// clang-format off
constexpr char32_t kGlyphs[256] = {
    U' ',  U'☺',  U'☻',  U'♥',  U'♦',  U'♣',  U'♠',  U'•',  U'◘',  U'○',  U'◙',  U'♂',  U'♀',  U'♪',  U'♫',  U'☼',
    U'►',  U'◄',  U'↕',  U'‼',  U'¶',  U'§',  U'▬',  U'↨',  U'↑',  U'↓',  U'→',  U'←',  U'∟',  U'↔',  U'▲',  U'▼',
    U' ',  U'!',  U'"',  U'#',  U'$',  U'%',  U'&',  U'\'', U'(',  U')',  U'*',  U'+',  U',',  U'-',  U'.',  U'/',
    U'0',  U'1',  U'2',  U'3',  U'4',  U'5',  U'6',  U'7',  U'8',  U'9',  U':',  U';',  U'<',  U'=',  U'>',  U'?',
    U'@',  U'A',  U'B',  U'C',  U'D',  U'E',  U'F',  U'G',  U'H',  U'I',  U'J',  U'K',  U'L',  U'M',  U'N',  U'O',
    U'P',  U'Q',  U'R',  U'S',  U'T',  U'U',  U'V',  U'W',  U'X',  U'Y',  U'Z',  U'[',  U'\\', U']',  U'^',  U'_',
    U'`',  U'a',  U'b',  U'c',  U'd',  U'e',  U'f',  U'g',  U'h',  U'i',  U'j',  U'k',  U'l',  U'm',  U'n',  U'o',
    U'p',  U'q',  U'r',  U's',  U't',  U'u',  U'v',  U'w',  U'x',  U'y',  U'z',  U'{',  U'|',  U'}',  U'~',  U'⌂',
    U'Ç',  U'ü',  U'é',  U'â',  U'ä',  U'à',  U'å',  U'ç',  U'ê',  U'ë',  U'è',  U'ï',  U'î',  U'ì',  U'Ä',  U'Å',
    U'É',  U'æ',  U'Æ',  U'ô',  U'ö',  U'ò',  U'û',  U'ù',  U'ÿ',  U'Ö',  U'Ü',  U'¢',  U'£',  U'¥',  U'₧',  U'ƒ',
    U'á',  U'í',  U'ó',  U'ú',  U'ñ',  U'Ñ',  U'ª',  U'º',  U'¿',  U'⌐',  U'¬',  U'½',  U'¼',  U'¡',  U'«',  U'»',
    U'░',  U'▒',  U'▓',  U'│',  U'┤',  U'╡',  U'╢',  U'╖',  U'╕',  U'╣',  U'║',  U'╗',  U'╝',  U'╜',  U'╛',  U'┐',
    U'└',  U'┴',  U'┬',  U'├',  U'─',  U'┼',  U'╞',  U'╟',  U'╚',  U'╔',  U'╩',  U'╦',  U'╠',  U'═',  U'╬',  U'╧',
    U'╨',  U'╤',  U'╥',  U'╙',  U'╘',  U'╒',  U'╓',  U'╫',  U'╪',  U'┘',  U'┌',  U'█',  U'▄',  U'▌',  U'▐',  U'▀',
    U'α',  U'ß',  U'Γ',  U'π',  U'Σ',  U'σ',  U'µ',  U'τ',  U'Φ',  U'Θ',  U'Ω',  U'δ',  U'∞',  U'φ',  U'ε',  U'∩',
    U'≡',  U'±',  U'≥',  U'≤',  U'⌠',  U'⌡',  U'÷',  U'≈',  U'°',  U'∙',  U'·',  U'√',  U'ⁿ',  U'²',  U'■',  U' ',
};
// clang-format on

}  // namespace

char32_t Cp437ToUnicode(uint8_t code) {
    // A uint8_t cannot index past the 256 entries, so no range check is needed.
    return kGlyphs[code];
}

int UnicodeToCp437(char32_t ch) {
    if (ch >= 32 && ch < 127) return static_cast<int>(ch);
    if (ch == U' ' || ch == 0) return -1;
    // Searches the table from glyph to code, so é gives 130. Codes 0 and 255 are left out because
    // both are blanks, and 32 to 126 because ASCII was answered above.
    for (int code = 1; code < 255; ++code) {
        if (code >= 32 && code < 127) continue;
        if (kGlyphs[code] == ch) return code;
    }
    // Look-alikes that keyboards produce for the same letters.
    if (ch == U'β') return 225;
    if (ch == U'μ') return 230;
    return -1;
}

namespace {

// The terminal's function keys and the PC scan codes they give.
struct FunctionKeyScan {
    int Key;
    uint8_t Scan;
};
constexpr FunctionKeyScan FunctionKeyScans[] = {
    {termkey::F0 + 11, ScanF11}, {termkey::F0 + 12, ScanF12},   {termkey::Up, ScanUp},
    {termkey::Down, ScanDown},   {termkey::Left, ScanLeft},     {termkey::Right, ScanRight},
    {termkey::PageUp, ScanPgUp}, {termkey::PageDown, ScanPgDn}, {termkey::Home, ScanHome},
    {termkey::End, ScanEnd},     {termkey::Insert, ScanInsert}, {termkey::Delete, ScanDelete},
};

int DecodeFunctionKey(int key, uint8_t codes[2]) {
    if (key == termkey::Backspace || key == termkey::KeypadEnter) {
        codes[0] = key == termkey::Backspace ? KeyBackspace : KeyEnter;
        return 1;
    }
    // 0 means no match, as no scan code in use is 0. A terminal event such as Resize ends that way
    // and yields no codes.
    uint8_t scan = 0;
    if (key > termkey::F0 && key <= termkey::F0 + 10) {
        // F1 to F10 have consecutive scan codes: F3 gives 59 + 2 = 61. F11 and F12 jump to 133 and
        // 134, so they stand in the table instead.
        scan = static_cast<uint8_t>(ScanF1 + (key - termkey::F0 - 1));
    } else {
        for (const FunctionKeyScan& k : FunctionKeyScans)
            if (k.Key == key) scan = k.Scan;
    }
    if (scan == 0) return 0;
    codes[0] = 0;
    codes[1] = scan;
    return 2;
}

}  // namespace

int DecodeTerminalKey(bool functionKey, uint32_t value, uint8_t codes[2]) {
    if (functionKey) return DecodeFunctionKey(static_cast<int>(value), codes);
    const char32_t ch = value;
    if (ch == 10 || ch == 13) {
        codes[0] = KeyEnter;
        return 1;
    }
    if (ch == 127 || ch == 8) {
        codes[0] = KeyBackspace;
        return 1;
    }
    if (ch == 0) return 0;  // Ctrl-Space: a 0 would read as the start of an extended key
    // Control characters keep their codes: Ctrl-A is 1, and Tab and Esc pass here as 9 and 27.
    if (ch < 32) {
        codes[0] = static_cast<uint8_t>(ch);
        return 1;
    }
    const int code = UnicodeToCp437(ch);
    // A character without a code page 437 glyph, such as €, is dropped, not replaced by another.
    if (code < 0) return 0;
    codes[0] = static_cast<uint8_t>(code);
    return 1;
}

EscapeSequence ParseEscape(const TermKey* after, int count) {
    const EscapeSequence esc{0, EscapeMeaning::Esc};
    if (count == 0 || after[0].function) return esc;
    const uint32_t first = after[0].value;
    // Checks i against count before it reads after[i], so the scans below stop at the last waiting
    // key or at a function key.
    auto plain = [&](int i, uint32_t low, uint32_t high) {
        return i < count && !after[i].function && after[i].value >= low && after[i].value <= high;
    };
    if (first == '[') {
        // Parameters 0x30-0x3F, intermediates 0x20-0x2F, then one final 0x40-0x7E.
        int i = 1;
        while (plain(i, 0x30, 0x3F)) ++i;
        const int paramsEnd = i;
        while (plain(i, 0x20, 0x2F)) ++i;
        // Cut short: what came of it is not taken for keys of their own either.
        if (!plain(i, 0x40, 0x7E)) return EscapeSequence{i, EscapeMeaning::Unknown};
        // With the keys [ 2 0 0 ~ the parameters end at index 4 and the tilde stands there, so the
        // length returned is 5. i == 4 rules out intermediates, and paramsEnd == 4 guarantees that
        // after[1] to after[3] exist.
        const bool tilde = after[i].value == '~' && paramsEnd == 4 && i == 4 &&
                           after[1].value == '2' && after[2].value == '0';
        if (tilde && after[3].value == '0')
            return EscapeSequence{i + 1, EscapeMeaning::PasteBegins};
        if (tilde && after[3].value == '1') return EscapeSequence{i + 1, EscapeMeaning::PasteEnds};
        return EscapeSequence{i + 1, EscapeMeaning::Unknown};
    }
    // ESC O P has length 2. Without a fitting character after it, the O alone is taken, with
    // length 1.
    if (first == 'O') return EscapeSequence{plain(1, 0x40, 0x7E) ? 2 : 1, EscapeMeaning::Unknown};
    if (first >= 32 && first != 127) return EscapeSequence{1, EscapeMeaning::Unknown};
    return esc;
}

bool Keyboard::Offer(const KeyCodes& key) {
    // A typed key or the start of another paste ends the dropping that PromptClosed began.
    if (!key.pasted || key.pasteBegins) dropPaste_ = false;
    bool wanted = !key.pasted;
    // An extended key, Esc, Backspace or Tab in a paste is no text.
    if (key.pasted && promptsOpen_ > 0 && !dropPaste_)
        wanted = key.count == 1 && (key.codes[0] == KeyEnter || key.codes[0] >= 32);
    // A refused key leaves pending_ alone; an accepted one overwrites a key not yet taken.
    if (wanted) pending_ = key;
    return wanted;
}

// Call it only while HasPending is true, since an empty pending_ is not detected here. Whether the
// key was pasted is remembered for PromptClosed.
Key Keyboard::Take() {
    Key key;
    key.Code = pending_.codes[0];
    key.Scan = pending_.count == 2 ? pending_.codes[1] : 0;
    key.Pasted = pending_.pasted;
    lastTakenPasted_ = pending_.pasted;
    pending_.count = 0;
    return key;
}

// Forgets the waiting key and the paste state, but not promptsOpen_: the prompts that are open
// stay open.
void Keyboard::Discard() {
    pending_.count = 0;
    lastTakenPasted_ = false;
    dropPaste_ = false;
}

void Keyboard::PromptClosed() {
    // Only the closing of the outermost prompt counts. If a paste of "ab", Enter, "cd" closes it,
    // the Enter was taken last, so "cd" is dropped, including a character already pending.
    if (--promptsOpen_ > 0 || !lastTakenPasted_) return;
    dropPaste_ = true;
    if (pending_.pasted) pending_.count = 0;
}
