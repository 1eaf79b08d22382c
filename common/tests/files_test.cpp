#include "niv/files.hpp"

#include <array>
#include <cerrno>

#include "test_support.hpp"

namespace niv {
namespace {

using testing::ScratchDir;

TEST(FileName, AnalysisNameRule) {
    struct Case {
        std::string_view name, ext;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"ABC     ", "LBR", "ABC.LBR"},
        {"  LEAK1 ", "LBR", "LEAK1.LBR"},
        {"A B     ", "KVU", "A B.KVU"},          // inner blanks belong to the name
        {"ABCDEFGHIJ", "RTM", "ABCDEFGH.RTM"},  // only the first 8 characters count
        {"        ", "KVR", std::nullopt},      // blank: no file can be named
        {"..      ", "KVR", std::nullopt},
        {".       ", "KVR", std::nullopt},
        {"../x    ", "KVR", std::nullopt},       // never a path outside the folder
        {"a\\b     ", "KVR", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(file_name(c.name, c.ext), c.want) << "name '" << c.name << "'";
}

TEST(File, NewNeverTouchesAnExistingFile) {
    ScratchDir d;
    d.put("X.KVR", "old results\n");
    File f;
    EXPECT_EQ(f.open(d / "X.KVR", OpenStatus::New), EEXIST);
    EXPECT_FALSE(f.is_open());
    f.close();
    EXPECT_EQ(d.get("X.KVR"), "old results\n");
}

TEST(File, OldMissingGivesThePlatformNumber) {
    ScratchDir d;
    File f;
    EXPECT_EQ(f.open(d / "NONE.KVU", OpenStatus::Old), ENOENT);
}

TEST(File, CloseRemovesOnlyEmptyFilesTheRunCreated) {
    ScratchDir d;
    {
        File empty_new, written, blank_line;
        ASSERT_EQ(empty_new.open(d / "A.LBR", OpenStatus::New), 0);
        ASSERT_EQ(written.open(d / "B.LBR", OpenStatus::New), 0);
        ASSERT_EQ(blank_line.open(d / "C.LBR", OpenStatus::Unknown), 0);
        written.write("a line\n");
        blank_line.write("\n");  // one empty record is a record
        empty_new.close(CloseStatus::Keep);
        written.close(CloseStatus::Keep);
        blank_line.close(CloseStatus::Keep);
    }
    EXPECT_FALSE(d.has("A.LBR"));
    EXPECT_TRUE(d.has("B.LBR"));
    EXPECT_TRUE(d.has("C.LBR"));

    // An empty input belongs to the user: opened OLD, it survives the close.
    d.put("IN.LBU", "");
    File in;
    ASSERT_EQ(in.open(d / "IN.LBU", OpenStatus::Old), 0);
    in.close(CloseStatus::Keep);
    EXPECT_TRUE(d.has("IN.LBU"));
    // ... unless the caller asks for DELETE, as for the title file.
    ASSERT_EQ(in.open(d / "IN.LBU", OpenStatus::Old), 0);
    in.close(CloseStatus::Delete);
    EXPECT_FALSE(d.has("IN.LBU"));
}

TEST(File, SequentialLinesAndBackspace) {
    ScratchDir d;
    d.put("T.TXT", "first\r\nsecond\nlast without end");
    File f;
    ASSERT_EQ(f.open(d / "T.TXT", OpenStatus::Old), 0);
    std::string line;
    EXPECT_EQ(f.read_line(line), 0);
    EXPECT_EQ(line, "first");
    EXPECT_EQ(f.read_line(line), 0);
    EXPECT_EQ(line, "second");
    f.backspace();
    EXPECT_EQ(f.read_line(line), 0);
    EXPECT_EQ(line, "second");
    EXPECT_EQ(f.read_line(line), 0);
    EXPECT_EQ(line, "last without end");
    EXPECT_EQ(f.read_line(line), kIostatEof);
    f.rewind();
    EXPECT_EQ(f.read_line(line), 0);
    EXPECT_EQ(line, "first");
}

TEST(File, LinesOfAnyLengthAndContent) {
    ScratchDir d;
    const std::string long_line(10000, 'x');
    d.put("T.TXT", std::string("\n\r\na\0b\n", 7) + long_line + "\nend\n");
    File f;
    ASSERT_EQ(f.open(d / "T.TXT", OpenStatus::Old), 0);
    std::string line = "stale";
    const std::string expected[] = {"", "", std::string("a\0b", 3), long_line, "end"};
    for (const std::string& want : expected) {
        EXPECT_EQ(f.read_line(line), 0);
        EXPECT_EQ(line, want);
    }
    // the line end of the last line is not an empty line after it
    EXPECT_EQ(f.read_line(line), kIostatEof);
    EXPECT_EQ(line, "");
}

TEST(File, DirectAccessRecords) {
    ScratchDir d;
    File f;
    ASSERT_EQ(f.open(d / "M.RTM", OpenStatus::New, Form::Unformatted, 20), 0);
    std::array<std::byte, 20> rec{};
    rec[0] = std::byte{7};
    ASSERT_EQ(f.write_record(2, rec), 0);
    std::array<std::byte, 20> back{};
    EXPECT_EQ(f.read_record(2, back), 0);
    EXPECT_EQ(back[0], std::byte{7});
    EXPECT_EQ(f.read_record(1, back), 0);  // a hole reads as zeros
    EXPECT_EQ(f.read_record(3, back), kIostatEof);
    EXPECT_EQ(f.read_record(0, back), kIostatEof);
    f.close();
    EXPECT_TRUE(d.has("M.RTM"));

    // A file shorter than one record counts as empty: the run's own file is removed.
    ASSERT_EQ(f.open(d / "S.RTM", OpenStatus::New, Form::Unformatted, 20), 0);
    f.write("0123456789");
    f.close();
    EXPECT_FALSE(d.has("S.RTM"));
}

TEST(TitleFile, ReadsTheAnalysisName) {
    struct Case {
        std::optional<std::string> content;  // nullopt: no title file
        int iostat;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"ABC\n", 0, "ABC     "},
        {"  LEAK1\n", 0, "  LEAK1 "},
        {"LONGNAME99\nsecond\n", 0, "LONGNAME"},
        {"", kIostatEof, std::nullopt},  // empty title file: a read past the end
        {"   \n", 0, std::nullopt},      // blank name: refused, IOSTAT 0
        {"../etc\n", 0, std::nullopt},   // would leave the folder: refused
        {std::nullopt, ENOENT, std::nullopt},
    };
    for (const auto& c : cases) {
        ScratchDir d;
        if (c.content) d.put("NIVART$$.TIT", *c.content);
        const TitleRead r = read_title(d.path(), CloseStatus::Keep);
        EXPECT_EQ(r.iostat, c.iostat) << c.content.value_or("<none>");
        EXPECT_EQ(r.name, c.name) << c.content.value_or("<none>");
    }
}

TEST(TitleFile, DeleteAfterReading) {
    ScratchDir d;
    d.put("NIVART$$.TIT", "RUN1\n");
    EXPECT_TRUE(read_title(d.path(), CloseStatus::Keep).name);
    EXPECT_TRUE(d.has("NIVART$$.TIT"));
    EXPECT_TRUE(read_title(d.path(), CloseStatus::Delete).name);
    EXPECT_FALSE(d.has("NIVART$$.TIT"));
}

}  // namespace
}  // namespace niv
