#include "dicmak.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "niv/files.hpp"
#include "niv/layout.hpp"

namespace niv::dicmak {

namespace {

// ---------------------------------------------------------------------------------------------
// Layouts of the source records, the messages and the compiled dictionary.

constexpr std::string_view kKeyLayout = "(T1, I1, T6, 4(A8, 1X), T43, 4(I4, 1X), T65, I2, T89, 2(I2, 1X))";
constexpr std::string_view kAttributeLayout =
    "(A, T6, A6, T46, 2(A, 9X), T69, 2(F8.0, 2X), T89, 2(I2, 1X))";
constexpr std::string_view kEndLayout = "(T6, A8)";

constexpr std::string_view kInvalidType = R"L((" Invalid record type " A1 " in record " I4))L";
constexpr std::string_view kNoInitialKey =
    R"L((" No numeral initial keyword supplied, record #" I4))L";
constexpr std::string_view kTooManyKeys =
    R"L((" Too many keys, record #" I4 " last valid key: " A8))L";
constexpr std::string_view kOnlyEndRecords =
    R"L((" Only end records (or none at all) are " / " allowed following a the LABEL records "))L";
constexpr std::string_view kAttributesMissing =
    R"L((" Attribute records missing, record #" I4 " key: " A8))L";
constexpr std::string_view kMissingKeyword = R"L((" Missing keyword in record #" I4))L";
constexpr std::string_view kIllegalOccurrence =
    R"L((" Illegal occurrence values in record #" I4 " key " A8))L";
constexpr std::string_view kIllegalPanel = R"L((" Illegal panal data in record #" I4 " key " A8))L";
constexpr std::string_view kAttributeCount =
    R"L((" # attributes = " I3 " in record #" I4 " key: " A8))L";
constexpr std::string_view kAttributeOverflow =
    R"L((" Attribute overflow reading record #" I4 " key " A8))L";
constexpr std::string_view kIllegalLimits =
    R"L((" Illegal validation limits in record #" I4 " key " A8))L";
constexpr std::string_view kNumeralLabel =
    R"L((" Numeral attribute label in record #" I5 " ignored"))L";
constexpr std::string_view kIllegalLabelLength =
    R"L((" Illegal label length (max 6 chars) in record #" I4 " First 9 characters are: " A9))L";
constexpr std::string_view kIllegalStringLength =
    R"L((" Illegal length of string in record #" I4))L";
constexpr std::string_view kNonProcessedLabel =
    R"L((" Non processed label " A6 " key " A8 " attribute #" I2))L";
constexpr std::string_view kUnreadableField =
    R"L((" Unreadable numeral field in record #" I4 " key " A8))L";
// The tables are bounded: a record or string that does not fit is reported and not stored.
constexpr std::string_view kAttributeTableFull =
    R"L((" More than 16 attribute records, record #" I4 " not stored, key " A8))L";
constexpr std::string_view kValidationTableFull =
    R"L((" More than 500 character validations, string in record #" I4 " not stored"))L";

constexpr std::string_view kStatistics =
    R"L((2/ " # of records read          : " I4 / " # of errors detected       : " I4 / " # of character validations : " I4 / " # of keys encountered      : " I4 / "           keystatus        : " I4 2/))L";

constexpr std::string_view kBanner = "(/ A / A / A /)";
constexpr std::string_view kBannerLine = " DICMAK    Version 2.3     ";
constexpr std::string_view kNotice1 = " NIVARTEC dense-gas release package";
constexpr std::string_view kNotice2 = " Data-dictionary compiler for keyword input files";

constexpr std::string_view kNoTitleFile =
    R"L((" Cannot open problem file name file - program terminated"))L";
constexpr std::string_view kNoMessageFile =
    R"L((" Cannot open message output file - program terminated"))L";
constexpr std::string_view kNoSourceFile =
    R"L((" Cannot open data dictionary input file - program terminated"))L";
constexpr std::string_view kNoOutputFile =
    R"L((" Cannot open data dictionary output file - program terminated"))L";
constexpr std::string_view kWriteError =
    R"L((" Cannot write file " A ", IOSTAT = " I6 " - program terminated"))L";
constexpr std::string_view kSourceReadError =
    R"L((" Cannot read data dictionary input file, IOSTAT = " I6 " - program terminated"))L";

// Characters that end a label and separate the strings of a character-validation record.
constexpr std::string_view kDelimiters = "!/ \\|";

bool is_delimiter(char c) { return kDelimiters.find(c) != std::string_view::npos; }
bool is_comment(char c) { return c == 'T' || c == '*' || c == '$' || c == '&'; }
bool is_attribute(char c) { return c == 'C' || c == 'M' || c == 'I' || c == 'R'; }
bool is_key(char c) { return (c >= '1' && c <= '9') || c == ':' || c == 'E'; }

bool is_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

std::string padded(std::string_view s, std::size_t n) {
    std::string out(s.substr(0, std::min(n, s.size())));
    out.resize(n, ' ');
    return out;
}

// The label with its non-blank characters moved to the left in order: "A B" becomes "AB".
std::string compacted(std::string_view label) {
    std::string out;
    for (const char c : label)
        if (c != ' ') out.push_back(c);
    out.resize(6, ' ');
    return out;
}

// Texts compared as if the shorter one had trailing blanks added.
bool same_label(std::string_view a, std::string_view b) {
    const std::size_t n = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char ca = i < a.size() ? a[i] : ' ';
        const char cb = i < b.size() ? b[i] : ' ';
        if (ca != cb) return false;
    }
    return true;
}

// One numeric field of a fixed-column record (columns count from 1).
struct NumericField {
    int column;
    int width;
    bool real;
};

constexpr NumericField kKeyNumerics[] = {{1, 1, false},  {43, 4, false}, {48, 4, false},
                                         {53, 4, false}, {58, 4, false}, {65, 2, false},
                                         {89, 2, false}, {92, 2, false}};
constexpr NumericField kAttributeNumerics[] = {
    {69, 8, true}, {79, 8, true}, {89, 2, false}, {92, 2, false}};

// Reads a record with its layout. A numeric field holding letters, or a value that is not a
// finite number, is read as a blank field (0) and the function returns false, so that the
// caller reports the record once; the other fields are read as usual.
bool read_fields(const Layout& layout, std::string record, std::span<const NumericField> numerics,
                 std::span<const In> vars) {
    if (layout.read(record, vars) == ReadStatus::Ok) return true;
    for (const NumericField& f : numerics) {
        const std::string one = "(T" + std::to_string(f.column) + (f.real ? ", F" : ", I") +
                                std::to_string(f.width) + (f.real ? ".0)" : ")");
        float x = 0.0F;
        std::int32_t i = 0;
        const ReadStatus st = f.real ? read_line(one, record, x) : read_line(one, record, i);
        if (st != ReadStatus::Ok)
            record.replace(static_cast<std::size_t>(f.column - 1), static_cast<std::size_t>(f.width),
                           static_cast<std::size_t>(f.width), ' ');
    }
    layout.read(record, vars);
    return false;
}

// ---------------------------------------------------------------------------------------------
// The source records, read one by one, with a step back for the end record that closes the
// label section.
class Source {
public:
    explicit Source(const std::vector<std::string>& lines) : lines_(lines) {}

    // The next record, blank-filled (or cut) to 132 columns; false at the end of the source.
    bool read(std::string& record) {
        if (next_ >= lines_.size()) {
            end_seen_ = true;
            at_end_ = true;
            return false;
        }
        record = padded(lines_[next_], kRecordLength);
        ++next_;
        at_end_ = false;
        return true;
    }
    // Steps back so that the record read last is read again; after the end there is nothing to
    // read again and the next read meets the end once more.
    void backspace() {
        if (!at_end_ && next_ > 0) --next_;
    }
    // The number of the record read last (source line number).
    int number() const { return static_cast<int>(next_); }
    // Records read, the read that met the end of the source counted once.
    int records_read() const {
        return end_seen_ ? static_cast<int>(lines_.size()) + 1 : static_cast<int>(next_);
    }

private:
    const std::vector<std::string>& lines_;
    std::size_t next_ = 0;
    bool end_seen_ = false;
    bool at_end_ = false;
};

// ---------------------------------------------------------------------------------------------
class Compiler {
public:
    explicit Compiler(const std::vector<std::string>& lines) : source_(lines) {
        out_.dictionary = initial_dictionary();
    }

    Compilation run() {
        rdsrc();
        out_.records_read = source_.records_read();
        return std::move(out_);
    }

private:
    Dictionary& dict() { return out_.dictionary; }
    Key& current_key() { return dict().keys[static_cast<std::size_t>(dict().key_count - 1)]; }

    // Writes one message (one or more message-file records) and counts `errors` errors.
    void message(const std::string& text, int errors = 1) {
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                out_.messages.push_back(text.substr(start));
                break;
            }
            out_.messages.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        out_.errors += errors;
    }

    // Record loop: every record is dispatched on its column 1 until the source ends or a
    // stop condition is met; then the labels left unprocessed are reported.
    void rdsrc() {
        std::string record;
        while (out_.keystatus <= kLabelsRead && source_.read(record)) {
            const int number = source_.number();
            const char type = record[0];
            if (is_comment(type)) continue;
            if (is_key(type))
                keyrec(record, number);
            else if (is_attribute(type))
                attrec(record, number);
            else
                message(format(kInvalidType, std::string(1, type), number), 2);
        }
        endchk();
    }

    // Checks made for key, label and end records before they are processed.
    void keyrec(const std::string& record, int number) {
        const char type = record[0];
        Dictionary& d = dict();
        if ((type == ':' || type == 'E') && d.key_count <= kPredefinedKeys)
            message(format(kNoInitialKey, number));
        if (d.key_count >= kMaxKeys && type != ':') {
            message(format(kTooManyKeys, number, current_key().names[0]));
            out_.keystatus = kStoppedKeys;
        }
        if (out_.keystatus == kLabelsRead && type != 'E') {
            message(format(kOnlyEndRecords));
            out_.keystatus = kStoppedAfterLabels;
        }
        if (out_.keystatus == kReadingKeys) {
            const Key& last = current_key();
            if (d.key_count > kPredefinedKeys && last.records < last.declared)
                message(format(kAttributesMissing, number, last.names[0]));
        }
        if (out_.keystatus > kLabelsRead) return;

        if (type == ':') {
            lblsec(record, number);
            out_.keystatus = kLabelsRead;
            return;
        }
        Key& key = d.keys[static_cast<std::size_t>(d.key_count)];
        ++d.key_count;
        if (type == 'E')
            endrec(record, key);
        else
            key_record(record, number, key);
    }

    void key_record(const std::string& record, int number, Key& key) {
        static const Layout layout(kKeyLayout);
        std::int32_t level = 0;
        const std::string blank8(8, ' ');
        std::array<std::string, 4> names{blank8, blank8, blank8, blank8};
        std::array<std::int32_t, 4> occ{};
        std::int32_t declared = 0;
        std::int32_t panel = 0;
        std::int32_t position = 0;
        const In vars[] = {level,  names[0], names[1], names[2], names[3], occ[0],  occ[1],
                           occ[2], occ[3],   declared, panel,    position};
        const bool readable = read_fields(layout, record, kKeyNumerics, vars);

        key.level = level;
        key.names = names;
        key.occurrence = occ;
        key.declared = declared;
        key.panel = panel;
        key.position = position;
        key.records = 0;
        if (!readable) message(format(kUnreadableField, number, key.names[0]));

        if (is_blank(key.names[0])) {
            message(format(kMissingKeyword, number));
            out_.keystatus = kStoppedKeys;
            return;
        }
        if (occ[0] > occ[1]) message(format(kIllegalOccurrence, number, key.names[0]));
        if (occ[2] > occ[3]) message(format(kIllegalOccurrence, number, key.names[0]));
        if (panel < 0 || position < 0) message(format(kIllegalPanel, number, key.names[0]));
        if (declared < 0 || declared > kMaxAttributes)
            message(format(kAttributeCount, declared, number, key.names[0]));
        if (is_blank(key.names[1])) key.names[1] = key.names[0];
        key.names_count = 2 + (is_blank(key.names[2]) ? 0 : 1) + (is_blank(key.names[3]) ? 0 : 1);
    }

    // An end record is stored as a key with one name and everything else zero.
    static void endrec(const std::string& record, Key& key) {
        std::string name = padded("", 8);
        read_line(kEndLayout, record, name);
        key.names[0] = name;
        key.names[1] = name;
        key.names_count = 1;
    }

    void attrec(const std::string& record, int number) {
        // Before the first key of the source the current key is a predefined one, which an
        // attribute record must not change.
        if (dict().key_count <= kPredefinedKeys) {
            message(format(kNoInitialKey, number));
            return;
        }
        Key& key = current_key();
        ++key.records;
        if (key.records > key.declared) message(format(kAttributeOverflow, number, key.names[0]));
        const bool stored = key.records <= kMaxAttributes;
        if (!stored) message(format(kAttributeTableFull, number, key.names[0]));

        static const Layout layout(kAttributeLayout);
        std::string type = " ";
        std::string label = padded("", 6);
        std::string flag1 = " ";
        std::string flag2 = " ";
        float lower = 0.0F;
        float upper = 0.0F;
        std::int32_t panel = 0;
        std::int32_t position = 0;
        const In vars[] = {type, label, flag1, flag2, lower, upper, panel, position};
        if (!read_fields(layout, record, kAttributeNumerics, vars))
            message(format(kUnreadableField, number, key.names[0]));

        Attribute a;
        a.type = type[0];
        a.label = compacted(label);
        a.flag1 = flag1[0];
        a.flag2 = flag2[0];
        a.lower = lower;
        a.upper = upper;
        a.panel = panel;
        a.position = position;
        if (panel < 0 || position < 0) message(format(kIllegalPanel, number, key.names[0]));
        if (lower > upper) message(format(kIllegalLimits, number, key.names[0]));
        if ((a.type == 'I' || a.type == 'R') && !is_blank(a.label)) {
            message(format(kNumeralLabel, number));
            a.label = padded("", 6);
        }
        if (stored) key.attributes[static_cast<std::size_t>(key.records - 1)] = a;
    }

    // Label section: from the first ":" record up to an end record or the end of the source.
    void lblsec(const std::string& first, int number) {
        new_label(first, number);
        std::string record;
        while (source_.read(record)) {
            const int n = source_.number();
            const char type = record[0];
            if (type == 'E') {
                source_.backspace();  // the end record is read again by the record loop
                break;
            }
            if (is_comment(type)) continue;
            if (type == ':') {
                new_label(record, n);
            } else if (owner_ && is_delimiter(type)) {
                validation_strings(record, n, 1, type);
                owner().last = static_cast<int>(dict().validations.size());
            }
            // any other record is ignored
        }
        share_label();
    }

    // A ":" record: the label runs from column 2 up to its terminator, a delimiter within
    // columns 2 to 8; the character after the terminator is the delimiter of the record.
    void new_label(const std::string& record, int number) {
        share_label();
        std::size_t term = 0;  // column of the terminator
        for (std::size_t col = 2; col <= 8; ++col) {
            if (is_delimiter(record[col - 1])) {
                term = col;
                break;
            }
        }
        if (term == 0) {
            message(format(kIllegalLabelLength, number, record.substr(0, 9)), 0);
            return;
        }
        const std::string_view text(record.data() + 1, term - 1);  // columns 2 .. terminator
        if (is_blank(text)) return;  // a blank label never matches
        std::optional<std::pair<int, int>> found;
        for (int k = 0; k < kMaxKeys && !found; ++k)
            for (int a = 0; a < kMaxAttributes && !found; ++a)
                if (same_label(text, attribute(k, a).label)) found = std::pair{k, a};
        if (!found) return;
        const char delimiter = record[term];  // column term + 1
        if (!is_delimiter(delimiter)) return;

        owner_ = found;
        owner().first = static_cast<int>(dict().validations.size()) + 1;
        validation_strings(record, number, static_cast<int>(term) + 1, delimiter);
        owner().last = static_cast<int>(dict().validations.size());
    }

    // The strings of one validation record, scanned from column `col` up to column 131.
    void validation_strings(const std::string& record, int number, int col, char delimiter) {
        constexpr int kLastScanned = kRecordLength - 1;  // column 131
        const auto at = [&](int c) {
            return c <= kRecordLength ? record[static_cast<std::size_t>(c - 1)] : ' ';
        };
        const auto columns = [&](int from, int to) {  // columns from..to as text
            return std::string_view(record).substr(static_cast<std::size_t>(from - 1),
                                                   static_cast<std::size_t>(to - from + 1));
        };
        int p = col;
        while (p <= kLastScanned) {
            if (at(p) == delimiter) {
                int run = 0;
                while (run < 3 && at(p + run) == delimiter) ++run;
                if (run < 3) {
                    p += run;
                    continue;
                }
                const char fourth = at(p + 3);
                if (fourth == delimiter) return;  // four delimiters end the record
                if (is_delimiter(fourth)) {       // three delimiters and a new one
                    delimiter = fourth;
                    p += 4;
                    continue;
                }
                p += 3;
                continue;
            }
            // A string runs up to the next delimiter, or to column 132 of the blank-filled
            // record: a last string without a closing delimiter takes the blanks up to column
            // 132 with it (so "/RED/GREEN/BLUE" ends in a string too long unless BLUE starts
            // in column 125 or later). Nothing but blanks after the last delimiter is no string.
            int end = p;
            while (end <= kLastScanned && at(end) != delimiter) ++end;
            std::string_view text = columns(p, end - 1);
            if (end > kLastScanned) {
                text = columns(p, kRecordLength);
                if (is_blank(text)) return;
            }
            if (text.size() > 8) {
                message(format(kIllegalStringLength, number));
            } else if (static_cast<int>(dict().validations.size()) >= kMaxValidations) {
                message(format(kValidationTableFull, number));
            } else {
                dict().validations.push_back(padded(text, 8));
            }
            p = end;
        }
    }

    // lblref: the label's validation list is given to every later attribute with the same
    // label, and the label is marked processed (blanked) everywhere.
    void share_label() {
        if (!owner_) return;
        const auto [k0, a0] = *owner_;
        owner_.reset();
        Attribute& own = attribute(k0, a0);
        if (is_blank(own.label)) return;
        if (own.last < own.first) own.first = own.last = 0;  // no string was stored
        const std::string label = own.label;
        for (int k = k0; k < kMaxKeys; ++k) {
            for (int a = 0; a < kMaxAttributes; ++a) {
                if (k == k0 && a == a0) continue;
                Attribute& other = attribute(k, a);
                if (other.label != label) continue;
                other.first = own.first;
                other.last = own.last;
                other.label = padded("", 6);
            }
        }
        own.label = padded("", 6);
    }

    // Every label still set had no validation list.
    void endchk() {
        for (int k = 0; k < kMaxKeys; ++k)
            for (int a = 0; a < kMaxAttributes; ++a) {
                const Attribute& at = attribute(k, a);
                if (!is_blank(at.label))
                    message(format(kNonProcessedLabel, at.label,
                                   dict().keys[static_cast<std::size_t>(k)].names[0], a + 1));
            }
    }

    Attribute& attribute(int k, int a) {
        return dict().keys[static_cast<std::size_t>(k)].attributes[static_cast<std::size_t>(a)];
    }
    Attribute& owner() { return attribute(owner_->first, owner_->second); }

    Source source_;
    Compilation out_;
    std::optional<std::pair<int, int>> owner_;  // attribute whose label is being read
};

// An output file of dicmak: created new (never over an existing file, never through a link)
// and kept when closed, also when nothing was written into it. Writing is checked: the first
// failed write, flush or close is kept (the platform's error number), later writes are
// dropped, and a file cut short is removed when closed.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { close(); }

    int open_new(const std::filesystem::path& path) {
        errno = 0;
        fp_ = std::fopen(path.c_str(), "wx");
        if (fp_ == nullptr) return errno != 0 ? errno : EIO;
        path_ = path;
        return 0;
    }
    void write(std::string_view text) {
        if (fp_ == nullptr || failure_ != 0 || text.empty()) return;
        errno = 0;
        if (std::fwrite(text.data(), 1, text.size(), fp_) != text.size()) failure_ = errno != 0 ? errno : EIO;
    }
    // Returns 0 or the file's failure.
    int close() {
        if (fp_ == nullptr) return failure_;
        errno = 0;
        if (std::fflush(fp_) != 0 && failure_ == 0) failure_ = errno != 0 ? errno : EIO;
        errno = 0;
        if (std::fclose(fp_) != 0 && failure_ == 0) failure_ = errno != 0 ? errno : EIO;
        fp_ = nullptr;
        if (failure_ != 0) std::remove(path_.c_str());
        return failure_;
    }
    std::string name() const { return path_.filename().string(); }

private:
    std::FILE* fp_ = nullptr;
    std::filesystem::path path_;
    int failure_ = 0;
};

// The name of the message file: DICT and the extension xyE, from the first two characters of
// title record 2. Nothing when those characters would lead out of the working folder.
std::optional<std::string> message_file_name(std::string_view record2) {
    auto name = file_name("DICT", padded(record2, 2) + "E");
    if (!name || !safe_file_name(*name)) return std::nullopt;
    return name;
}

// The compiled-dictionary name: title record 3 as it stands (30 characters), trailing blanks
// removed; nothing when it is blank or would lead out of the working folder.
std::optional<std::string> output_file_name(std::string_view record3) {
    std::string name = padded(record3, 30);
    name.erase(name.find_last_not_of(' ') + 1);
    if (!safe_file_name(name)) return std::nullopt;
    return name;
}

}  // namespace

Dictionary initial_dictionary() {
    Dictionary d;
    const std::array<std::array<std::string_view, 4>, kPredefinedKeys> names{{
        {"LAST", "STOP", "EOF", ""},
        {"PROJECT", "RERUN", "END", "PROJ"},
        {"TITLE", "", "", ""},
        {"DATE", "", "", ""},
    }};
    const std::array<int, kPredefinedKeys> counts{3, 4, 1, 1};
    for (int k = 0; k < kPredefinedKeys; ++k) {
        Key& key = d.keys[static_cast<std::size_t>(k)];
        key.level = 1;
        for (std::size_t i = 0; i < 4; ++i)
            key.names[i] = padded(names[static_cast<std::size_t>(k)][i], 8);
        key.occurrence = {0, 9999, 0, 9999};
        key.declared = 1;
        key.records = 1;
        key.names_count = counts[static_cast<std::size_t>(k)];
        Attribute& a = key.attributes[0];
        a.type = 'C';
        a.lower = 1.0F;
        a.upper = 72.0F;
        if (k == 2) {  // TITLE is placed on panel 1
            key.panel = key.position = 1;
            a.panel = a.position = 1;
        }
    }
    d.key_count = kPredefinedKeys;
    return d;
}

Compilation compile(const std::vector<std::string>& source) { return Compiler(source).run(); }

std::string render_dictionary(const Dictionary& d) {
    static const Layout pair("(2I10)");
    static const Layout key_line("(7I10)");
    static const Layout text("(A)");
    static const Layout flags("(A, 2X, A, 2X, A)");
    static const Layout limits("(2E16.8, 2I10)");

    std::string out;
    const Arg head[] = {d.key_count, static_cast<int>(d.validations.size())};
    pair.render_to(out, head);
    for (int k = 0; k < d.key_count; ++k) {
        const Key& key = d.keys[static_cast<std::size_t>(k)];
        const Arg counts[] = {key.level,        key.occurrence[0], key.occurrence[1],
                              key.occurrence[2], key.occurrence[3], key.declared,
                              key.names_count};
        key_line.render_to(out, counts);
        for (const std::string& name : key.names) {
            const Arg n[] = {name};
            text.render_to(out, n);
        }
        const Arg panel[] = {key.panel, key.position};
        pair.render_to(out, panel);
        const int written = std::clamp(key.declared, 0, kMaxAttributes);
        for (int a = 0; a < written; ++a) {
            const Attribute& at = key.attributes[static_cast<std::size_t>(a)];
            const Arg index[] = {at.first, at.last};
            pair.render_to(out, index);
            const std::string type(1, at.type);
            const std::string f1(1, at.flag1);
            const std::string f2(1, at.flag2);
            const Arg chars[] = {type, f1, f2};
            flags.render_to(out, chars);
            const Arg values[] = {at.lower, at.upper, at.panel, at.position};
            limits.render_to(out, values);
        }
    }
    for (const std::string& v : d.validations) {
        const Arg s[] = {v};
        text.render_to(out, s);
    }
    return out;
}

std::string render_statistics(const Compilation& c) {
    return format(kStatistics, c.records_read, c.errors,
                  static_cast<int>(c.dictionary.validations.size()), c.dictionary.key_count,
                  c.keystatus);
}

int run_dicmak(const std::filesystem::path& dir, Console& console) {
    console.write(format(kBanner, kBannerLine, kNotice1, kNotice2));

    // Title file: analysis name, message-file extension, compiled-dictionary name.
    std::array<std::string, 3> title{padded("", 8), padded("", 3), padded("", 30)};
    {
        File file;
        if (file.open(dir / std::string(kTitleFile), OpenStatus::Old) != 0) {
            console.write(format(kNoTitleFile));
            return 1;
        }
        std::string line;
        for (std::string& record : title) {
            if (file.read_line(line) != 0) {
                console.write(format(kNoTitleFile));
                return 1;
            }
            read_line("(A)", line, record);
        }
        file.close(CloseStatus::Keep);
    }
    // An analysis name that names no source in the working folder (blank, "..", "A/B") is a
    // title-file failure: nothing is created.
    const auto source_name = file_name(title[0], "DCT");
    if (!source_name) {
        console.write(format(kNoTitleFile));
        return 1;
    }

    OutputFile messages;
    const auto message_name = message_file_name(title[1]);
    if (!message_name || messages.open_new(dir / *message_name) != 0) {
        console.write(format(kNoMessageFile));
        return 1;
    }

    File source;
    if (source.open(dir / *source_name, OpenStatus::Old) != 0) {
        console.write(format(kNoSourceFile));
        return 1;
    }

    OutputFile dictionary;
    const auto output_name = output_file_name(title[2]);
    if (!output_name || dictionary.open_new(dir / *output_name) != 0) {
        console.write(format(kNoOutputFile));
        return 1;
    }

    std::vector<std::string> lines;
    std::string line;
    int status = 0;
    while ((status = source.read_line(line)) == 0) lines.push_back(line);
    source.close(CloseStatus::Keep);
    if (status != kIostatEof) {
        console.write(format(kSourceReadError, status));
        return 1;
    }

    // Both files are closed and checked before the run ends: a file that could not be
    // written whole (a full disk, a file-size limit) is removed and ends the run with status 1.
    const auto finish = [&](int exit_status) {
        for (OutputFile* f : {&messages, &dictionary}) {
            if (const int e = f->close(); e != 0) {
                console.write(format(kWriteError, f->name(), e));
                exit_status = 1;
            }
        }
        return exit_status;
    };
    const Compilation result = compile(lines);
    for (const std::string& m : result.messages) {
        messages.write(m);
        messages.write("\n");
    }
    if (result.errors == 0) {
        dictionary.write(render_dictionary(result.dictionary));
        return finish(0);
    }
    const std::string stats = render_statistics(result);
    messages.write(stats);
    console.write(stats);
    return finish(1);
}

}  // namespace niv::dicmak
