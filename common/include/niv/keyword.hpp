// Keyword input files in parsed form: a sequence of keyword records, one keyword each, every
// record already split into typed values, read into one shared store that holds the record read
// last (at most 10 rows of 16 values) and the name of the record that follows it.
//
// Record layout (text lines):
//   (A)      keyword name, first 8 characters
//   (3I10)   an unused integer, NREC rows, NVAL values per row
//   (A)      NREC*NVAL lines: the type character in column 1 ("B" = not given)
//   (A)      NREC*NVAL lines: the value as text, columns 1-12
//   (5E16.8) ceil(NREC*NVAL/5) lines: the values as reals
//   (A)      name of the next record (look-ahead)
//   (I10)    an unused integer
// Values run in row order (all values of row 1, then row 2, ...); parts 3-5 are absent when
// NVAL = 0.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "niv/files.hpp"

namespace niv {

inline constexpr int kMaxRows = 10;
inline constexpr int kMaxValues = 16;
inline constexpr int kMaxKeywordRecords = 9999;

// Names compare as 8 blank-filled characters.
bool keyword_is(std::string_view key, std::string_view name);

// One keyword record as data (for writing fixtures and translated files).
struct KeywordValue {
    char type = 'B';        // "B" = not given; "I", "R", "C" ... = given
    std::string text;       // at most 12 characters
    float value = 0.0f;
};
struct KeywordRecord {
    std::string name;
    int nrec = 0;
    int nval = 0;
    std::vector<KeywordValue> values;  // nrec*nval, row order
    std::string next;                  // look-ahead name
};
// Renders records in the parsed layout; each record's look-ahead name is taken from the
// record that follows it (the last one names "LAST" unless it is LAST itself).
std::string render_keyword_file(std::span<const KeywordRecord> records);
std::string render_keyword_record(const KeywordRecord& record);

// The keyword store and the record reader.
class KeywordReader {
public:
    explicit KeywordReader(File& in) : in_(in) {}

    // Reads the next record into the store. Returns false when the record cannot be read
    // (counts beyond the store, letters in a count or value, a file that ends inside a record);
    // problem() then says what is wrong. A file that ends before a record starts reads as LAST.
    bool ffuin();

    const std::string& key() const { return key_; }          // 8 characters
    const std::string& nextkey() const { return nextkey_; }  // 8 characters
    int nrec() const { return nrec_; }
    int nval() const { return nval_; }
    int records_read() const { return count_; }
    bool broken() const { return broken_; }
    const std::string& problem() const { return problem_; }

    // Value readers: row and index count from 1. A value typed "B", or a position beyond the
    // record's own rows and values, leaves the destination as it is, so it keeps the default
    // stored before reading.
    bool given(int row, int index) const;
    void ffcin(std::string& dest, int row, int index) const;  // blank-filled/cut to dest.size()
    void ffiin(std::int32_t& dest, int row, int index) const; // nearest, halves away from zero
    void ffrin(float& dest, int row, int index) const;
    void ffrin(double& dest, int row, int index) const;
    // A text split into 12-character values: TEXT(1..6,row) joined, cut to dest.size(); what
    // lies beyond NVAL*12 characters is blanked (never text left by an earlier record).
    void fflin(std::string& dest, int row) const;

    const std::string& text(int row, int index) const { return text_[slot(row, index)]; }
    float value(int row, int index) const { return value_[slot(row, index)]; }
    char type(int row, int index) const { return type_[slot(row, index)]; }

private:
    static std::size_t slot(int row, int index) {
        return static_cast<std::size_t>((row - 1) * kMaxValues + (index - 1));
    }
    bool fail(std::string what);
    bool next_line(std::string& line, const char* part);

    File& in_;
    std::string key_ = std::string(8, ' ');
    std::string nextkey_ = std::string(8, ' ');
    int nrec_ = 0;
    int nval_ = 0;
    int count_ = 0;
    bool broken_ = false;
    std::string problem_;
    std::array<char, kMaxRows * kMaxValues> type_{};
    std::array<std::string, kMaxRows * kMaxValues> text_{};
    std::array<float, kMaxRows * kMaxValues> value_{};
};

// How the keyword loop ended.
enum class KeywordEnd : std::uint8_t {
    Last,      // LAST was read (or the file ended cleanly)
    Rejected,  // the handler did not accept a keyword (KEY names it)
    Broken,    // a record could not be read (problem() says why)
    Limit,     // 9999 records were read without LAST
};

// The top-level loop: reads records until LAST, at most 9999; calls on_key(key) for every
// other record, which returns false to reject the keyword (the loop ends).
KeywordEnd read_keywords(KeywordReader& r, const std::function<bool(std::string_view)>& on_key);

// A block reader: while the look-ahead names one of the block's sub-keywords, reads that
// record and calls on_sub(key), which returns false to leave the block at once; ENDLEV is read
// and ends the block; any other name ends the block without being read. Returns false when a
// record could not be read.
bool read_block(KeywordReader& r, std::initializer_list<std::string_view> subkeys,
                const std::function<bool(std::string_view)>& on_sub);

// The inadmissible-keyword message: an empty line, " Inadmissable keyword (" KEY ")",
// " found within the input sequence.", " Allowed values are as follows:", the program's four
// lines of keywords, two empty lines and " Routine "NAME": error exit.", written with
// (/ A A A / A / A / A / A / A / A /) so that the last item comes after format reversion.
std::string inadmissible_message(std::string_view key, std::span<const std::string_view> allowed,
                                 std::string_view routine);

}  // namespace niv
