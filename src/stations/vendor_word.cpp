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

static_assert(std::is_sorted(std::begin(GenericWords), std::end(GenericWords)));
static_assert(std::is_sorted(std::begin(LeadingPlaces), std::end(LeadingPlaces)));

template <std::size_t N>
bool Listed(const std::string_view (&list)[N], std::string_view key) {
    return std::binary_search(std::begin(list), std::end(list), key);
}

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

// The words of the name, as far as the lists need to look.
constexpr int MaxWords = 12;

int SplitWords(std::string_view organization, Word (&words)[MaxWords]) {
    int count = 0;
    bool inWord = false;
    for (std::size_t i = 0; i < organization.size();) {
        const Utf8Char ch = DecodeUtf8(organization, i);
        i += ch.length;
        if (IsWordSeparator(ch.code)) {
            // A word without letters or digits ("&", "-") is no word.
            if (inWord && words[count - 1].letters.Empty()) --count;
            inWord = false;
            continue;
        }
        if (!inWord) {
            if (count == MaxWords) break;
            words[count].letters.Clear();
            words[count].key.Clear();
            ++count;
            inWord = true;
        }
        const int code = LetterOrDigitCode(ch.code);
        if (code >= 0) {
            words[count - 1].letters.Append(static_cast<char>(code));
            words[count - 1].key.Append(AsciiLower(static_cast<char>(code)));
        }
    }
    if (inWord && words[count - 1].letters.Empty()) --count;
    return count;
}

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

bool IsPlaceAt(const Word (&words)[MaxWords], int count, int i, int& length) {
    if (Listed(LeadingPlaces, words[i].key.View())) {
        length = 1;
        return true;
    }
    if (i + 1 < count) {
        FixedString<80> joined(words[i].key.View());
        for (char c : words[i + 1].key.View()) joined.Append(c);
        if (Listed(LeadingPlaces, joined.View())) {
            length = 2;
            return true;
        }
    }
    return false;
}

}  // namespace

FixedString<VendorWordLength> VendorWord(std::string_view organization) {
    Word words[MaxWords];
    const int count = SplitWords(organization, words);
    if (count == 0) return {};
    // Up to the first distinctive word, so every place passed over is a leading one.
    for (int i = 0; i < count;) {
        int length = 1;
        if (Listed(GenericWords, words[i].key.View()) || IsPlaceAt(words, count, i, length)) {
            i += length;
            continue;
        }
        return Fitted(words[i].letters.View());
    }
    return Fitted(words[0].letters.View());
}
