#include "text/command_line.h"

#include <getopt.h>

#include <cstring>

#include "text/printable.h"

namespace {

// getopt_long reports a long-only option by its `val`; these stay clear of every character.
constexpr int LongOnlyBase = 256;

int ValueFor(const OptionRule& rule, int index) {
    return rule.ShortName != 0 ? static_cast<unsigned char>(rule.ShortName) : LongOnlyBase + index;
}

const OptionRule* RuleForValue(std::span<const OptionRule> rules, int value) {
    for (std::size_t i = 0; i < rules.size(); ++i)
        if (ValueFor(rules[i], static_cast<int>(i)) == value) return &rules[i];
    return nullptr;
}

std::string ShortSpelling(char name) {
    return std::string("-") + name;
}

std::string LongSpelling(const char* name) {
    return std::string("--") + name;
}

// "--name" of an element such as "--name=value", as typed.
std::string_view TypedLongName(std::string_view element) {
    return element.substr(0, element.find('='));
}

// The element being scanned when getopt failed on a long option: optind has moved past it.
std::string_view FailedElement(int argc, char* const* argv) {
    return optind >= 1 && optind <= argc ? std::string_view(argv[optind - 1]) : std::string_view();
}

std::string AmbiguityText(std::span<const OptionRule> rules, std::string_view typed) {
    if (typed.size() <= 2 || !typed.starts_with("--"))
        return "unknown option " + PrintableArgument(typed);
    const std::string_view prefix = typed.substr(2);
    std::string candidates;
    int count = 0;
    for (const OptionRule& rule : rules) {
        if (rule.LongName == nullptr || std::strncmp(rule.LongName, prefix.data(), prefix.size()))
            continue;
        if (count++) candidates += ", ";
        candidates += LongSpelling(rule.LongName);
    }
    if (count < 2) return "unknown option " + PrintableArgument(typed);
    return "ambiguous option " + PrintableArgument(typed) + " (" + candidates + ")";
}

std::string FaultText(int code, int argc, char* const* argv, std::span<const OptionRule> rules) {
    const int option = optopt;
    const OptionRule* rule = option != 0 ? RuleForValue(rules, option) : nullptr;
    if (rule == nullptr) {
        if (option != 0) return "unknown option " + PrintableArgument(ShortSpelling(char(option)));
        // A long name that matched none, or more than one, of ours.
        return AmbiguityText(rules, TypedLongName(FailedElement(argc, argv)));
    }
    const std::string_view element = FailedElement(argc, argv);
    const bool longForm = element.starts_with("--") && rule->LongName != nullptr;
    const std::string spelling =
        longForm ? LongSpelling(rule->LongName) : ShortSpelling(rule->ShortName);
    if (code == ':') return "option " + spelling + " needs a value";
    return "option " + spelling + " takes no value";
}

}  // namespace

std::string PrintableArgument(std::string_view argument) {
    return PrintableText(argument);
}

CommandLine ScanCommandLine(int argc, char* const* argv, std::span<const OptionRule> rules) {
    // "-": other arguments come back in place (code 1), so argv is never permuted and
    // POSIXLY_CORRECT cannot change the meaning; ":": a missing value is told apart.
    std::string shortNames = "-:";
    std::vector<option> longOptions;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const OptionRule& rule = rules[i];
        if (rule.ShortName != 0) {
            shortNames += rule.ShortName;
            if (rule.TakesValue) shortNames += ':';
        }
        if (rule.LongName != nullptr)
            longOptions.push_back({rule.LongName, rule.TakesValue ? required_argument : no_argument,
                                   nullptr, ValueFor(rule, static_cast<int>(i))});
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    CommandLine line;
    // optind 0 makes glibc start afresh, dropping what a scan that stopped mid-cluster left.
    optind = 0;
    opterr = 0;
    for (;;) {
        int longIndex = -1;
        optopt = 0;
        const int code =
            getopt_long(argc, argv, shortNames.c_str(), longOptions.data(), &longIndex);
        if (code == -1) break;
        if (code == 1) {
            line.Operands.emplace_back(optarg);
            continue;
        }
        const OptionRule* rule = code == '?' || code == ':' ? nullptr : RuleForValue(rules, code);
        if (rule == nullptr) {
            line.Error = FaultText(code, argc, argv, rules);
            return line;
        }
        GivenOption given{
            rule->Id, rule->TakesValue && optarg ? optarg : "",
            longIndex >= 0 ? LongSpelling(rule->LongName) : ShortSpelling(rule->ShortName)};
        line.Options.push_back(std::move(given));
    }
    for (int i = optind; i < argc; ++i) line.Operands.emplace_back(argv[i]);
    return line;
}
