// The keyword text of the link file (.RTL) and of the user's partial input (.DRU).
//
// One keyword per line, "KEY= value" (several values separated by commas); a "*" starts a
// comment, and a line whose first non-blank character is "*" is a comment or an inactive
// suggestion. Block names (CONTROL, AMBIENT, DISP, GASDATA, CALC, CLOUD, TIMEDATA, MMESOPT)
// carry no values; TITLE takes the rest of its line. A line that starts with a number continues
// the values of the keyword before it (the three lines of a SPECIES entry).
//
// The .DRU's keywords replace the .RTL's; TSTAR is a sequence, and TSTAR lines in the .DRU
// replace the whole sequence of the .RTL.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace niv::drift {

// Where a value came from.
struct Source {
    std::string file;  // file name, empty for a default
    int line = 0;
};

// One keyword line: its values as written (blank-trimmed; an empty one is not given).
struct KeyLine {
    std::string key;
    std::vector<std::string> values;
    Source where;
};

// A problem met while reading the text (reported as an input error with file and line).
struct TextProblem {
    enum class Kind { NotKeywordLine, NeedsValue };
    Kind kind;
    Source where;
    std::string key;   // the keyword (NeedsValue)
    std::string text;  // the line (NotKeywordLine), cut to 60 characters
};

struct KeywordText {
    std::string title;
    std::vector<KeyLine> lines;        // the value keywords in order
    std::vector<KeyLine> unknown;      // keywords that the link file does not know
    std::vector<TextProblem> problems;
};

// Reads the text of one file (its lines); `file` names it in sources and problems.
KeywordText read_keyword_text(const std::vector<std::string>& lines, const std::string& file);

// True for the keywords of the link file (value keywords, block names, TITLE, ENDLEV, LAST).
bool known_keyword(std::string_view key);

// The values in use: per keyword its last line, .DRU before .RTL; TSTAR as all the lines of the
// file that gives it last.
class Keywords {
public:
    void add(const KeywordText& text);  // later files override earlier ones
    const KeyLine* find(std::string_view key) const;
    const std::vector<KeyLine>& tstar() const { return tstar_; }
    const std::string& title() const { return title_; }

private:
    std::map<std::string, KeyLine, std::less<>> last_;
    std::vector<KeyLine> tstar_;
    std::string title_;
};

// Decodes one value as a real in the forms a Fortran program writes and reads ("2.5", "1.0E-6",
// "1.5D-3", "1.000-100"); nullopt when it is not a number or not finite.
std::optional<double> decode_real(std::string_view text);

}  // namespace niv::drift
