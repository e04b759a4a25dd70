// SPDX-License-Identifier: MIT
// Reads lspci dumps the way pciutils' dump reader does, plus our '@' directives.
#include "BusFile.h"

#include "FileDescriptor.h"
#include "VeldroErrors.h"

#include <array>
#include <bitset>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace veldro32 {

namespace {

// Turns the text of a bus dump into a BusModel, or raises EBusFileError at the first fault it
// meets. ReadBusFileText loads the file, and ParseBusFile runs a Parser over the text line by
// line: a header opens a function, the hex lines after it fill that function's bytes, and '@'
// lines add rules to the model. The parser carries the open function from line to line, so hex
// lines must follow their header. Directives may stand before the functions they name, because
// those names are checked after the last line.
constexpr std::size_t ReachableBytes = 256;
constexpr std::size_t DumpLimit = 4096;              // lspci -xxxx: checked, not kept
// 8 bits of bus, 5 of device and 3 of function make 2^16 places.
constexpr std::size_t Places = 65536;                // bus, device and function
constexpr std::size_t FileLimit = 64u * 1024 * 1024; // far beyond any real dump

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The number of hex digits at s[from...].
std::size_t HexRun(std::string_view s, std::size_t from) {
    std::size_t n = 0;
    while (from + n < s.size() && IsHex(s[from + n]))
        ++n;
    return n;
}

// Value of at most 16 hex digits.
uint64_t HexNumber(std::string_view digits) {
    uint64_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    return value;
}

// Text past 255 characters is cut off. The arguments go through C varargs, so strings must be
// passed as C strings.
std::string Format(const char* format, auto... args) {
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// "BB:DD.F" or "DOMAIN:BB:DD.F" with a 4-6 digit domain; the function digit is any hex digit
// here, as in pciutils' shape check, so that a wrong one can be reported rather than skipped.
struct RawAddress {
    uint32_t domain = 0;
    unsigned bus = 0;
    unsigned device = 0;
    char function = '0';
    std::size_t end = 0; // index just past the function digit
};

// Matches at the start of `s` and leaves what follows to the caller, who compares `end` with the
// length. "0000:00:1f.2 ISA" has a lead of 4, so p is 5 and end is 12; "00:1f.2" has p 0 and end
// 7. A hex line such as "00: 86 80" passes the lead test but fails the shape test at the space, so
// it is not taken for a header.
std::optional<RawAddress> MatchAddress(std::string_view s) {
    const std::size_t lead = HexRun(s, 0);
    std::size_t p = 0;
    RawAddress address;
    if (lead == 2 && s.size() > 2 && s[2] == ':') {
        p = 0;
    } else if (lead >= 4 && lead <= 6 && s.size() > lead && s[lead] == ':') {
        address.domain = uint32_t(HexNumber(s.substr(0, lead)));
        p = lead + 1;
    } else {
        return std::nullopt;
    }
    if (s.size() < p + 7 || !IsHex(s[p]) || !IsHex(s[p + 1]) || s[p + 2] != ':' ||
        !IsHex(s[p + 3]) || !IsHex(s[p + 4]) || s[p + 5] != '.' || !IsHex(s[p + 6]))
        return std::nullopt;
    address.bus = unsigned(HexNumber(s.substr(p, 2)));
    address.device = unsigned(HexNumber(s.substr(p + 3, 2)));
    address.function = s[p + 6];
    address.end = p + 7;
    return address;
}

// A directive's words; more than a directive can take are not kept (the count says "too many").
class Words {
  public:
    // The longest directive has a name and four arguments, so five words would do for a valid
    // line.
    static constexpr std::size_t Kept = 6;
    void PushBack(std::string_view word) {
        if (count < Kept)
            words[count] = word;
        ++count;
    }
    std::size_t Size() const { return count; }
    // Unchecked: `i` must be below Kept, and a word past Size() is empty. Directive reads
    // arguments after Arguments has compared the count.
    std::string_view operator[](std::size_t i) const { return words[i]; }

  private:
    std::array<std::string_view, Kept> words;
    std::size_t count = 0;
};

// The words are views into `s` and live no longer than its text. A '#' starts a comment at the
// beginning of a word: "@fault 3 # x" gives two words, while "3#x" stays one word and is refused
// later as a number.
Words Tokens(std::string_view s) {
    Words tokens;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t')
            ++i;
        if (i == start)
            break;
        if (s[start] == '#') // the rest of a directive line is a comment
            break;
        tokens.PushBack(s.substr(start, i - start));
    }
    return tokens;
}

// The limit keeps a long token from pushing the rest of the message out of Format's buffer.
std::string Quoted(std::string_view token) {
    constexpr std::size_t Shown = 40;
    std::string text = "'";
    text.append(token.substr(0, Shown));
    if (token.size() > Shown)
        text += "...";
    return text + "'";
}

std::size_t Key(FunctionAddress where) {
    return Packed(where);
}

// A directive's function, checked against the dump once the whole file has been read.
struct NamedFunction {
    FunctionAddress where;
    unsigned line = 0;
    // A view into the text given to Run, which has to stay alive until the check at the end.
    std::string_view directive;
};

class Parser {
  public:
    explicit Parser(std::string_view fileName) : fileName(fileName) {}

    // Good for one call per Parser, since the model is moved out at the end and the state is not
    // reset.
    BusModel Run(std::string_view text) {
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t newline = text.find('\n', pos);
            if (newline == std::string_view::npos)
                newline = text.size(); // a last line without its newline is read all the same
            std::string_view line = text.substr(pos, newline - pos);
            pos = newline + 1;
            ++lineNumber;
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            Line(line);
        }
        for (const NamedFunction& named : namedFunctions) {
            if (!listed[Key(named.where)]) {
                // Fail reports lineNumber, so it is set back to the directive's own line;
                // otherwise the message would point at the end of the file.
                lineNumber = named.line;
                Fail(std::string(named.directive) + " names " + FunctionName(named.where) +
                     ", which this file does not contain");
            }
        }
        return std::move(model);
    }

  private:
    static constexpr long NoFunction = -1;
    static constexpr long UnreachableFunction = -2; // outside domain 0000: checked, not kept

    [[noreturn]] void Fail(const std::string& what) const {
        throw EBusFileError(std::string(fileName) + ":" + std::to_string(lineNumber) + ": " + what);
    }

    // The order of the tests matters: headers are tried before hex lines, because a header ends
    // the previous function even without a blank line between them. A blank line closes the open
    // function, and hex-like text after it is skipped until the next header. A directive leaves
    // `current` alone, so it may stand between a function's hex lines.
    void Line(std::string_view line) {
        if (line.find('\0') != std::string_view::npos)
            Fail("line contains a NUL byte");
        if (!line.empty() && line[0] == '@')
            Directive(line);
        else if (const auto address = MatchAddress(line))
            Header(line, *address);
        else if (line.empty())
            current = NoFunction;
        else if (current != NoFunction)
            HexLine(line);
        // Anything else (lspci -v text, '#' comments) is not ours to read.
    }

    // The shape check lets two hex digits through for the device and any hex digit for the
    // function, so the ranges are enforced here: "00:20.0" and "00:1f.8" both fail. The bus needs
    // no test, as two hex digits cannot exceed 0xFF.
    FunctionAddress CheckedAddress(const RawAddress& raw, std::string_view text) const {
        if (raw.function < '0' || raw.function > '7')
            Fail(Format("%s: the function number must be 0-7", Quoted(text).c_str()));
        if (raw.device > 0x1F)
            Fail(Format("%s: the device number must be 00-1f", Quoted(text).c_str()));
        FunctionAddress where;
        where.bus = uint8_t(raw.bus);
        where.device = uint8_t(raw.device);
        where.function = uint8_t(raw.function - '0');
        return where;
    }

    void Header(std::string_view line, const RawAddress& raw) {
        const std::string_view name = line.substr(0, raw.end);
        if (raw.end == line.size() || line[raw.end] != ' ')
            Fail(Format("header %s must be followed by a space", Quoted(name).c_str()));
        const FunctionAddress where = CheckedAddress(raw, name);
        // The bridge's address has no room for a domain. The function is left out of the model and
        // of `listed`, but its hex lines are still checked for faults.
        if (raw.domain != 0) {
            current = UnreachableFunction;
            return;
        }
        // The bitset answers this for each header without a search; the linear Find runs just
        // once, to word the error.
        if (listed[Key(where)])
            Fail(Format("%s appears twice (first at line %u)", FunctionName(where).c_str(),
                        model.Find(where)->line));
        listed.set(Key(where));
        DumpedFunction function;
        function.where = where;
        function.line = lineNumber;
        model.functions.push_back(std::move(function));
        current = long(model.functions.size() - 1);
    }

    // "OFFSET: bb bb bb": 2-8 offset digits; pciutils ignores lines of any other shape.
    void HexLine(std::string_view line) {
        const std::size_t digits = HexRun(line, 0);
        if (digits < 2 || digits > 8 || line.size() < digits + 2 || line[digits] != ':' ||
            line[digits + 1] != ' ')
            return;
        uint64_t offset = HexNumber(line.substr(0, digits));
        std::size_t i = digits + 2;
        // Takes one byte per turn, two hex digits followed by a space or the end of the line. "10:
        // 04 00" starts at i = 4 and stores 0x04 at offset 0x10 and 0x00 at 0x11. One space after
        // the last byte is stepped over; a second one counts as junk.
        while (i + 1 < line.size() && IsHex(line[i]) && IsHex(line[i + 1]) &&
               (i + 2 == line.size() || line[i + 2] == ' ')) {
            if (offset >= DumpLimit)
                Fail("hex line writes past byte 4095 of the configuration space");
            // Bytes 256-4095 are checked and dropped. Bytes the dump leaves out stay 0xFF, and a
            // later line for the same offset overwrites the earlier value.
            if (current >= 0 && offset < ReachableBytes) {
                // A function's bytes cost nothing until the dump gives one the bridge reaches.
                std::vector<uint8_t>& bytes = model.functions[std::size_t(current)].bytes;
                if (bytes.empty())
                    bytes.assign(ReachableBytes, 0xFF);
                bytes[offset] = uint8_t(HexNumber(line.substr(i, 2)));
            }
            ++offset;
            i += 2;
            if (i < line.size())
                ++i;
        }
        if (i < line.size())
            Fail("hex line has trailing junk");
    }

    // ----- directives -----

    void Directive(std::string_view line) {
        const Words t = Tokens(line);
        const std::string_view name = t[0]; // line[0] is '@', so there is a first token
        if (name == "@drift") {
            Arguments(t, 3, "BB:DD.F OFFSET MASK");
            DriftRule rule;
            rule.where = Function(t[1], name);
            rule.offset = Offset(t[2]);
            rule.mask = Value(t[3]);
            if (rule.mask == 0)
                Fail("@drift mask 0 changes nothing");
            model.drifts.push_back(rule);
        } else if (name == "@glitch") {
            Arguments(t, 4, "BB:DD.F OFFSET VALUE READS");
            GlitchRule rule;
            rule.where = Function(t[1], name);
            rule.offset = Offset(t[2]);
            rule.value = Value(t[3]);
            rule.reads = Window(t[4], "read", "reads");
            model.glitches.push_back(rule);
        } else if (name == "@vanish") {
            Arguments(t, 2, "BB:DD.F READS");
            VanishRule rule;
            rule.where = Function(t[1], name);
            rule.reads = Window(t[2], "read", "reads");
            model.vanishes.push_back(rule);
        } else if (name == "@fault") {
            Arguments(t, 1, "ACCESSES");
            model.faults.push_back(Window(t[1], "access", "accesses"));
        } else {
            Fail(Format("unknown directive %s (known: @drift, @glitch, @vanish, @fault)",
                        Quoted(name).c_str()));
        }
    }

    // `count` leaves out the directive's name, hence the + 1. The name is a view without a
    // terminating NUL, so it is printed with an explicit length.
    void Arguments(const Words& t, std::size_t count, const char* usage) const {
        if (t.Size() != count + 1)
            Fail(Format("%.*s takes %zu argument%s: %s", int(t[0].size()), t[0].data(), count,
                        count == 1 ? "" : "s", usage));
    }

    FunctionAddress Function(std::string_view token, std::string_view directive) {
        const auto raw = MatchAddress(token);
        // The address must fill the whole token, unlike in a header, where text follows it.
        if (!raw || raw->end != token.size())
            Fail(Format("%s is not a function address (BB:DD.F or 0000:BB:DD.F)",
                        Quoted(token).c_str()));
        const FunctionAddress where = CheckedAddress(*raw, token);
        if (raw->domain != 0)
            Fail(Format("%s is outside domain 0000, which is all the bridge reaches",
                        Quoted(token).c_str()));
        // Whether the dump lists this function is not known yet, so Run checks it at the end,
        // using this line number for the message.
        namedFunctions.push_back({where, lineNumber, directive});
        return where;
    }

    // Decimal, or hex after 0x/0X; no sign, no octal.
    uint64_t Number(std::string_view token, uint64_t max, const char* what) const {
        std::string_view digits = token;
        const bool hex =
            token.size() > 1 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
        if (hex)
            digits.remove_prefix(2);
        uint64_t value = 0;
        const char* const end = digits.data() + digits.size();
        const auto [stop, error] = std::from_chars(digits.data(), end, value, hex ? 16 : 10);
        // The digits before anything else are too large before the token is no number: they
        // come first in it.
        if (error == std::errc::result_out_of_range || (error == std::errc{} && value > max))
            Fail(Format("%s is too large for %s", Quoted(token).c_str(), what));
        if (error != std::errc{} || stop != end)
            Fail(Format("%s is not a number (write decimal, or hex with 0x)",
                        Quoted(token).c_str()));
        return value;
    }

    uint32_t Value(std::string_view token) const {
        return uint32_t(Number(token, 0xFFFFFFFFu, "a 32-bit value"));
    }

    // Returns a byte offset, not a dword index: 0xfc passes, 0x100 is beyond reach and 0x42 is not
    // aligned. The alignment is tested first, so 0x102 is reported as misaligned.
    unsigned Offset(std::string_view token) const {
        const uint64_t offset = Number(token, 0xFFFFFFFFu, "an offset");
        if (offset % 4 != 0)
            Fail(Format("offset %s is not a multiple of 4", Quoted(token).c_str()));
        if (offset >= ReachableBytes)
            Fail(Format("offset %s is beyond 0xfc, the last dword the bridge reaches",
                        Quoted(token).c_str()));
        return unsigned(offset);
    }

    // "N", "N..M" or "N.." (open-ended).
    CountWindow Window(std::string_view token, const char* unit, const char* units) const {
        constexpr uint64_t Max = std::numeric_limits<uint64_t>::max();
        const std::string counter = std::string("a ") + unit + " number";
        CountWindow window;
        const std::size_t dots = token.find("..");
        if (dots == std::string_view::npos) {
            window.first = window.last = Number(token, Max, counter.c_str());
        } else {
            window.first = Number(token.substr(0, dots), Max, counter.c_str());
            const std::string_view rest = token.substr(dots + 2);
            window.last = rest.empty() ? Max : Number(rest, Max, counter.c_str());
        }
        if (window.first == 0)
            Fail(Format("%s: %s count from 1", Quoted(token).c_str(), units));
        if (window.last < window.first)
            Fail(Format("%s ends before it starts", Quoted(token).c_str()));
        return window;
    }

    std::string_view fileName;
    unsigned lineNumber = 0;
    // An index into model.functions, or one of the two negative marks above. An index survives the
    // vector's growth, which a pointer to the function would not.
    long current = NoFunction;
    std::bitset<Places> listed; // the domain-0000 functions seen so far
    std::vector<NamedFunction> namedFunctions;
    BusModel model;
};

} // namespace

// `reg` counts dwords, not bytes, and the lowest byte comes first: 86 80 22 29 at the start gives
// 0x29228086 for reg 0. Registers past the stored bytes, and those of a function whose dump gave
// none, read as AllOnes.
uint32_t DumpedFunction::Dword(unsigned reg) const {
    const std::size_t at = std::size_t(reg) * 4;
    if (at + 4 > bytes.size())
        return AllOnes;
    return uint32_t(bytes[at]) | (uint32_t(bytes[at + 1]) << 8) | (uint32_t(bytes[at + 2]) << 16) |
           (uint32_t(bytes[at + 3]) << 24);
}

// Null when the function is not in the model. The pointer refers into `functions` and is no longer
// valid once that vector reallocates.
const DumpedFunction* BusModel::Find(FunctionAddress where) const {
    // Linear: the simulated bus indexes the functions itself; this is for checks and tests.
    for (const DumpedFunction& function : functions)
        if (function.where == where)
            return &function;
    return nullptr;
}

// `fileName` serves as the prefix of error messages and is not opened. A fault raises, so no
// partly filled model is returned.
BusModel ParseBusFile(std::string_view text, std::string_view fileName) {
    return Parser(fileName).Run(text);
}

std::string ReadBusFileText(const std::string& path) {
    const auto failure = [&path](const std::string& reason) {
        return EBusFileError(path + ": cannot read: " + reason);
    };
    // O_NONBLOCK: opening a FIFO (or a device) must not wait for a writer; it is refused below.
    const int opened =
        TEMP_FAILURE_RETRY(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (opened < 0)
        throw failure(std::strerror(errno));
    const FileDescriptor file(opened);
    struct stat status {};
    // Asks about the open descriptor rather than the path, so the checks below concern the very
    // file that is read, even if the path is replaced meanwhile.
    if (::fstat(file.Get(), &status) != 0)
        throw failure(std::strerror(errno));
    if (S_ISDIR(status.st_mode))
        throw failure(std::strerror(EISDIR));
    if (!S_ISREG(status.st_mode))
        throw failure("not a regular file");
    const auto tooLarge = [&] { return failure("larger than 64 MiB, not a bus dump"); };
    // Refuses an oversized file before memory is reserved for it.
    if (std::size_t(status.st_size) > FileLimit)
        throw tooLarge();
    std::string text;
    text.reserve(std::size_t(status.st_size));
    char chunk[65536];
    // Reads until the end of the file instead of trusting st_size, which is just a hint for the
    // reservation: a read may return less than asked, and the file may change size meanwhile.
    for (;;) {
        const ssize_t got = TEMP_FAILURE_RETRY(::read(file.Get(), chunk, sizeof chunk));
        if (got < 0)
            throw failure(std::strerror(errno));
        if (got == 0)
            break;
        text.append(chunk, std::size_t(got));
        if (text.size() > FileLimit) // it grew while being read
            throw tooLarge();
    }
    return text;
}

// Uses the dump's own notation without a domain, so a name in a message can be searched for in a
// file that writes it the same way: bus 0, device 31, function 2 gives "00:1f.2".
std::string FunctionName(FunctionAddress where) {
    return Format("%02x:%02x.%u", unsigned(where.bus), unsigned(where.device),
                  unsigned(where.function));
}

} // namespace veldro32
