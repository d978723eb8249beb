#include "stations/vendor_word.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "console/keys.h"
#include "text/utf8.h"

namespace {

// Words a registry name is made of that say nothing about whose it is, in lower case, letters
// and digits only (as a word is compared): legal forms, and the trade every third maker is in.
// clang-format off
constexpr std::string_view GenericWords[] = {
    "ab", "ag", "and", "aps", "as", "asa", "bhd", "bv", "co", "coltd", "comm", "communication",
    "communications", "company", "corp", "corporation", "cv", "electronic", "electronics",
    "elektronik", "enterprise", "enterprises", "gmbh", "group", "holding", "holdings", "inc",
    "incorporated", "industrial", "industries", "industry", "information", "intelligence",
    "intelligent", "international", "intl", "jsc", "kft", "kg", "kk", "lda", "limited", "llc",
    "llp", "lp", "ltd", "ltda", "manufacturing", "mbh", "network", "networks", "nv", "of", "ooo",
    "oy", "oyj", "plc", "pte", "pty", "pvt", "sa", "sac", "sarl", "sas", "sdn", "sl", "solution",
    "solutions", "spa", "srl", "sro", "system", "systems", "tech", "technologies", "technology",
    "telecom", "telecommunication", "telecommunications", "the", "ulc", "zao",
};
// clang-format on

// Places a maker's name often starts with, most of them Chinese cities and provinces: passed
// over before the first distinctive word, so that the 800 makers of Shenzhen are not all one.
// A place written as two words ("Shen Zhen", "Hong Kong") is listed as one.
// clang-format off
constexpr std::string_view LeadingPlaces[] = {
    "anhui", "beijing", "changsha", "changzhou", "chengdu", "china", "chongqing", "city", "dalian",
    "dongguan", "foshan", "fujian", "fuzhou", "guangdong", "guangxi", "guangzhou", "guizhou",
    "hangzhou", "harbin", "hebei", "hefei", "henan", "hongkong", "hubei", "huizhou", "hunan",
    "jiangsu", "jiangxi", "jinan", "kunshan", "liaoning", "nanjing", "ningbo", "qingdao", "shaanxi",
    "shandong", "shanghai", "shanxi", "shenyang", "shenzhen", "sichuan", "suzhou", "taiwan",
    "tianjin", "wuhan", "wuxi", "xiamen", "xian", "yunnan", "zhejiang", "zhengzhou", "zhongshan",
    "zhuhai",
};
// clang-format on

// A set of words looked up by hash: a registry row's words are looked up a hundred thousand
// times at start-up, and most of them are in no list.
template <std::size_t Slots>
class WordSet {
  public:
    static_assert((Slots & (Slots - 1)) == 0, "a power of two");
    constexpr void Insert(std::string_view word) {
        std::size_t i = Hash(word) & (Slots - 1);
        while (!slots_[i].empty()) {
            if (slots_[i] == word) return;
            i = (i + 1) & (Slots - 1);
        }
        slots_[i] = word;
        ++count_;
    }
    constexpr bool Contains(std::string_view word) const {
        for (std::size_t i = Hash(word) & (Slots - 1); !slots_[i].empty();
             i = (i + 1) & (Slots - 1))
            if (slots_[i] == word) return true;
        return false;
    }
    constexpr std::size_t Count() const { return count_; }

  private:
    static constexpr uint32_t Hash(std::string_view word) {
        uint32_t h = 2166136261u;  // FNV-1a
        for (char c : word) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
        return h;
    }
    std::string_view slots_[Slots] = {};
    std::size_t count_ = 0;
};

template <std::size_t Slots, std::size_t N>
constexpr WordSet<Slots> SetOf(const std::string_view (&words)[N]) {
    WordSet<Slots> set;
    for (std::string_view w : words) set.Insert(w);
    return set;
}

// The starts (two letters or more) of the places, where a place written as two words may begin.
template <std::size_t Slots, std::size_t N>
constexpr WordSet<Slots> StartsOf(const std::string_view (&words)[N]) {
    WordSet<Slots> set;
    for (std::string_view w : words)
        for (std::size_t n = 2; n < w.size(); ++n) set.Insert(w.substr(0, n));
    return set;
}

constexpr auto Generic = SetOf<256>(GenericWords);
constexpr auto Places = SetOf<128>(LeadingPlaces);
constexpr auto PlaceStarts = StartsOf<1024>(LeadingPlaces);
// Room to spare keeps the probes short.
static_assert(Generic.Count() * 2 <= 256 && Places.Count() * 2 <= 128 &&
              PlaceStarts.Count() * 2 <= 1024);

// Registry names put no-break and other Unicode spaces between words too, and run a legal form
// on after a comma ("Co.,Ltd.") or a bracket ("Code(Shenzhen)Technology").
bool IsWordSeparator(int32_t c) {
    return c == ' ' || (c >= 9 && c <= 13) || c == ',' || c == '(' || c == ')' || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// The code page 437 code of a letter or digit, or -1.
int LetterOrDigitCode(int32_t c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return c;
    if (c < 0x80) return -1;
    const int code = UnicodeToCp437(static_cast<char32_t>(c));
    // Accented Latin letters and sharp s; the rest of the upper half is symbols and lines.
    if ((code >= 128 && code <= 154) || (code >= 160 && code <= 165) || code == 225) return code;
    return -1;
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsVowel(char c) {
    switch (AsciiLower(c)) {
        case 'a':
        case 'e':
        case 'i':
        case 'o':
        case 'u':
            return true;
        default:
            return false;
    }
}

bool IsConsonant(char c) {
    const char l = AsciiLower(c);
    return l >= 'a' && l <= 'z' && !IsVowel(l);
}

// A word's letters and digits, as far as the first ones go: no listed word is longer.
struct Word {
    FixedString<40> letters;
    FixedString<40> key;  // the same in lower case, for the lists
};

// The words of a name one by one, as far as they are needed.
class WordReader {
  public:
    explicit WordReader(std::string_view text) : text_(text) {}

    // The next word with a letter or digit ("&" and "-" are none); false at the end.
    bool Next(Word& word) {
        word.letters.Clear();
        word.key.Clear();
        while (at_ < text_.size()) {
            const uint8_t byte = static_cast<uint8_t>(text_[at_]);
            int32_t c = byte;
            std::size_t length = 1;
            if (byte >= 0x80) {
                const Utf8Char ch = DecodeUtf8(text_, at_);
                c = ch.code;
                length = ch.length;
            }
            at_ += length;
            if (IsWordSeparator(c)) {
                if (!word.letters.Empty()) return true;
                continue;
            }
            const int code = LetterOrDigitCode(c);
            if (code >= 0) {
                word.letters.Append(static_cast<char>(code));
                word.key.Append(AsciiLower(static_cast<char>(code)));
            }
        }
        return !word.letters.Empty();
    }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// The word fitted to VendorWordLength (see the header).
FixedString<VendorWordLength> Fitted(std::string_view word) {
    constexpr std::size_t Fit = VendorWordLength;
    if (word.size() <= Fit || word.size() > Fit + 2) return FixedString<Fit>(word);
    char s[Fit + 2];
    std::size_t n = word.size();
    std::copy(word.begin(), word.end(), s);
    // The first vowel group after the first letter: the word's first syllable keeps it.
    std::size_t groupStart = 1;
    while (groupStart < n && !IsVowel(s[groupStart])) ++groupStart;
    std::size_t groupEnd = groupStart;
    while (groupEnd < n && IsVowel(s[groupEnd])) ++groupEnd;
    bool otherVowels = false;
    for (std::size_t i = groupEnd; i < n; ++i) otherVowels = otherVowels || IsVowel(s[i]);
    const bool singleVowel = groupEnd == groupStart + 1 && !otherVowels;

    while (n > Fit) {
        std::size_t drop = 0;  // the first letter is never dropped
        for (std::size_t i = n - 1; i >= 1 && drop == 0; --i)
            if (IsConsonant(s[i]) && AsciiLower(s[i]) == AsciiLower(s[i - 1])) drop = i;
        for (std::size_t i = n - 1; i >= groupEnd && i > 0 && drop == 0; --i)
            if (IsVowel(s[i])) drop = i;
        if (drop == 0 && singleVowel && groupStart < n && IsVowel(s[groupStart])) drop = groupStart;
        // What cannot be fitted so reads better cut than squeezed.
        if (drop == 0) return FixedString<Fit>(word);
        std::copy(s + drop + 1, s + n, s + drop);
        --n;
        if (drop < groupStart) --groupStart;
        if (drop < groupEnd) --groupEnd;
    }
    return FixedString<Fit>(std::string_view(s, n));
}

}  // namespace

FixedString<VendorWordLength> VendorWord(std::string_view organization) {
    WordReader reader(organization);
    Word word;
    Word ahead;
    bool haveAhead = false;
    bool any = false;
    // Up to the first distinctive word, so every place passed over is a leading one.
    for (;;) {
        if (haveAhead) {
            word = ahead;
            haveAhead = false;
        } else if (!reader.Next(word)) {
            break;
        }
        any = true;
        if (Generic.Contains(word.key.View()) || Places.Contains(word.key.View())) continue;
        if (PlaceStarts.Contains(word.key.View()) && reader.Next(ahead)) {
            haveAhead = true;
            FixedString<80> joined(word.key.View());
            for (char c : ahead.key.View()) joined.Append(c);
            if (Places.Contains(joined.View())) {
                haveAhead = false;
                continue;
            }
        }
        return Fitted(word.letters.View());
    }
    if (!any) return {};
    // Every word passed over: the first one after all.
    WordReader again(organization);
    again.Next(word);
    return Fitted(word.letters.View());
}
