#include "files/channels.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_name_bytes.h"
#include "runtime/run_control.h"
#include "runtime/run_end.h"
#include "support/fault_injecting_file_system.h"
#include "support/memory_file_system.h"
#include "support/run_error_matchers.h"

namespace morvik {
namespace {

using Stage = FsOpenResult::Stage;
using enum ErrorNumber;
using ChannelMode::input;
using ChannelMode::output;

using testing::error_of;

class ChannelsTest : public ::testing::Test {
 protected:
  RunControl control;
  MemoryFileSystem fs;
  Channels channels{fs, fs, control};
};

TEST_F(ChannelsTest, OpenChecksComeInTheirOrder) {
  fs.set_file("C:\\A.TXT", "x");
  channels.open("A.TXT", 1, -1, input);
  struct Case {
    const char* what;
    std::function<void()> open;
    ErrorNumber error;
  };
  const std::vector<Case> cases = {
      {"channel above 255 before the name", [&] { channels.open("", 256, -1, input); },
       bad_file_name_or_number},
      {"empty name", [&] { channels.open("", 2, -1, input); }, bad_file_name_or_number},
      {"bad name before channel 0", [&] { channels.open("A*", 0, -1, input); }, bad_file_name},
      {"other drive", [&] { channels.open("D:A.TXT", 2, -1, input); }, device_unavailable},
      {"channel 0", [&] { channels.open("A.TXT", 0, -1, input); }, bad_file_name_or_number},
      {"channel already open before record length", [&] { channels.open("B", 1, 0, input); },
       file_already_open},
      {"record length 0", [&] { channels.open("A.TXT", 2, 0, input); }, illegal_function_call},
      {"record length -2", [&] { channels.open("A.TXT", 2, -2, input); }, illegal_function_call},
      {"output on a file open for input", [&] { channels.open("a.txt", 2, -1, output); },
       file_already_open},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.open), c.error) << c.what;
  // Two input channels may share a file; a failed Open leaves its number free.
  EXPECT_EQ(error_of([&] { channels.open("A.TXT", 2, -1, input); }), std::nullopt);
  EXPECT_FALSE(channels.is_open(3));
}

TEST_F(ChannelsTest, InputWhileTheFileIsOpenForOutputIsAlreadyOpen) {
  channels.open("R.CSV", 2, -1, output);
  EXPECT_EQ(error_of([&] { channels.open("r.csv", 1, -1, input); }), file_already_open);
}

// A file reached by another name (a hard link, a symbolic link) is the same file: output
// beside any other channel on it, or input beside an output channel on it, is refused before
// the file is opened, so its data stays as it is. Two input channels may share it.
TEST_F(ChannelsTest, TheSameFileByAnotherNameIsAlreadyOpen) {
  fs.set_file("C:\\MORVIK\\ABC.TXT", "20060101,1\n");
  fs.add_link("C:\\MORVIK\\ABC.CSV", "C:\\MORVIK\\ABC.TXT");
  fs.add_link("C:\\MORVIK\\OTHER.TXT", "C:\\MORVIK\\ABC.TXT");
  channels.open("MORVIK\\ABC.TXT", 1, -1, input);
  channels.open("MORVIK\\OTHER.TXT", 3, -1, input);
  EXPECT_EQ(error_of([&] { channels.open("MORVIK\\ABC.CSV", 2, -1, output); }), file_already_open);
  EXPECT_FALSE(channels.is_open(2));
  EXPECT_EQ(fs.open_handle_count(), 2u);
  channels.close_all();
  EXPECT_EQ(fs.contents("C:\\MORVIK\\ABC.TXT"), "20060101,1\n");
  EXPECT_EQ(fs.truncate_count("C:\\MORVIK\\ABC.TXT"), 0u);

  channels.open("MORVIK\\ABC.CSV", 2, -1, output);
  EXPECT_EQ(error_of([&] { channels.open("MORVIK\\ABC.TXT", 1, -1, input); }), file_already_open);
  channels.close(2);
  // Files that are not one keep apart, and a pipe has no identity to share.
  fs.set_file("C:\\MORVIK\\XYZ.TXT", "");
  fs.make_pipe("C:\\P1");
  fs.make_pipe("C:\\P2");
  channels.open("MORVIK\\ABC.TXT", 1, -1, input);
  channels.open("P1", 4, -1, input);
  EXPECT_EQ(error_of([&] { channels.open("MORVIK\\XYZ.TXT", 2, -1, output); }), std::nullopt);
  EXPECT_EQ(error_of([&] { channels.open("P2", 5, -1, output); }), std::nullopt);
}

// The open itself tells a file held on another channel, before it locks the file: no lookup of
// its own is made, and one that another program holds as well is still already open. Only an
// open that fails before it sees the file looks the name up, so that the same file is still
// already open and another one gives the failure's own error.
TEST_F(ChannelsTest, AFileHeldOnAnotherChannelIsToldByItsOpen) {
  fs.set_file("C:\\ABC.TXT", "20060101,1\n");
  fs.add_link("C:\\ABC.CSV", "C:\\ABC.TXT");
  fs.set_file("C:\\XYZ.CSV", "old");
  channels.open("ABC.TXT", 1, -1, input);
  fs.hold_by_other_program("C:\\ABC.TXT");
  EXPECT_EQ(error_of([&] { channels.open("ABC.CSV", 2, -1, output); }), file_already_open);
  EXPECT_EQ(fs.identity_lookups(), 0u);

  fs.fail_open("C:\\ABC.TXT", FsFailure::access_denied);
  fs.fail_open("C:\\XYZ.CSV", FsFailure::access_denied);
  EXPECT_EQ(error_of([&] { channels.open("ABC.CSV", 2, -1, output); }), file_already_open);
  EXPECT_EQ(error_of([&] { channels.open("XYZ.CSV", 2, -1, output); }), path_file_access_error);
  EXPECT_EQ(fs.identity_lookups(), 2u);
  EXPECT_FALSE(channels.is_open(2));
  EXPECT_EQ(fs.open_handle_count(), 1u);
  EXPECT_EQ(fs.contents("C:\\XYZ.CSV"), "old");
}

// An output file that is empty at its open has nothing to cut; one with a content is cut at
// the first block. A regular file is at its end when a read gives nothing; taken back into
// its last block, it is at the end there without another read.
TEST_F(ChannelsTest, EmptyOutputIsNotCutAndTheEndIsReadOnce) {
  fs.set_file("C:\\EMPTY.CSV", "");
  fs.set_file("C:\\FULL.CSV", "old content");
  for (const char* name : {"EMPTY.CSV", "FULL.CSV", "NEW.CSV"}) {
    channels.open(name, 2, -1, output);
    channels.write_text(2, "AB");
    channels.close(2);
    EXPECT_EQ(fs.contents(std::string("C:\\") + name), "AB") << name;
  }
  EXPECT_EQ(fs.truncate_count("C:\\EMPTY.CSV"), 0u);
  EXPECT_EQ(fs.truncate_count("C:\\NEW.CSV"), 0u);
  EXPECT_EQ(fs.truncate_count("C:\\FULL.CSV"), 1u);

  fs.set_file("C:\\D.TXT", "AB");
  channels.open("D.TXT", 1, -1, input);
  EXPECT_EQ(channels.read_characters(2, 1), "AB");
  EXPECT_TRUE(channels.at_end(1));
  EXPECT_TRUE(channels.at_end(1));
  EXPECT_EQ(fs.read_sizes("C:\\D.TXT").size(), 2u);
  // Taken back to its start, the channel hands out the same bytes from its buffer.
  ASSERT_TRUE(channels.input_view(1).seek(0));
  EXPECT_EQ(channels.read_characters(2, 1), "AB");
  EXPECT_TRUE(channels.at_end(1));
  EXPECT_EQ(fs.read_sizes("C:\\D.TXT").size(), 2u);
}

// A regular data file below the limit is read in one call with room for it whole, and one
// more read tells its end; a bigger one, a given record length and a pipe keep their buffers.
TEST_F(ChannelsTest, ASmallRegularFileIsReadWholeInOneCall) {
  const std::size_t small = Channels::default_buffer_size + 1000;
  const std::size_t big = Channels::whole_file_limit + 1000;
  fs.set_file("C:\\SMALL.TXT", std::string(small, 'a'));
  fs.set_file("C:\\BIG.TXT", std::string(big, 'b'));
  fs.set_file("C:\\PIPE.TXT", std::string(small, 'c'));
  fs.make_pipe("C:\\PIPE.TXT");
  auto read_all = [&](const char* name, int record_length) {
    channels.open(name, 1, record_length, input);
    InputView data = channels.input_view(1);
    std::size_t bytes = 0;
    for (std::span<const char> view = data.peek(); !view.empty(); view = data.peek()) {
      bytes += view.size();
      data.skip(view.size());
    }
    channels.close(1);
    return bytes;
  };
  EXPECT_EQ(read_all("SMALL.TXT", -1), small);
  ASSERT_EQ(fs.read_sizes("C:\\SMALL.TXT").size(), 2u);
  EXPECT_GT(fs.read_sizes("C:\\SMALL.TXT")[0], small);
  EXPECT_EQ(read_all("SMALL.TXT", 512), small);
  EXPECT_EQ(fs.read_sizes("C:\\SMALL.TXT").back(), 512u);
  EXPECT_EQ(read_all("BIG.TXT", -1), big);
  EXPECT_THAT(fs.read_sizes("C:\\BIG.TXT"), ::testing::Each(Channels::default_buffer_size));
  EXPECT_EQ(read_all("PIPE.TXT", -1), small);
  EXPECT_THAT(fs.read_sizes("C:\\PIPE.TXT"), ::testing::Each(Channels::default_buffer_size));
}

// A list that never ends (a big file of NUL bytes or blanks, a device that gives them without
// end) is one Read item: the break key and an ending signal still act at the next block read.
TEST_F(ChannelsTest, AnEndlessFieldStillHearsTheBreakAndTheEndingSignals) {
  struct Case {
    const char* name;
    char byte;
    bool device;
    bool signal;
  };
  for (const Case& c :
       {Case{"NULs", '\0', false, false}, Case{"blanks", ' ', false, true},
        Case{"device of NULs", '\0', true, false}, Case{"device of blanks", ' ', true, true}}) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    files.set_file("C:\\FLIST.DAT", std::string(1 << 20, c.byte));
    if (c.device) files.make_character_device("C:\\FLIST.DAT");
    testing::FaultInjectingFileSystem watched(files);
    RunControl run;
    watched.before(testing::FsCall::read, 5, [&] {
      if (c.signal) {
        run.events().request_termination(15);
      } else {
        run.events().request_break();
      }
    });
    Channels list(watched, files, run);
    list.open("FLIST.DAT", 3, -1, input);
    std::string item;
    EXPECT_THROW(list.read_item(3, item), RunEnd);
    // Acted on before the next block: the fifth read was the last.
    EXPECT_EQ(watched.calls(testing::FsCall::read), 5u);
    list.close_all();
  }
}

TEST_F(ChannelsTest, OperatingSystemFailuresMapOntoErrors) {
  struct Case {
    ChannelMode mode;
    FsFailure failure;
    Stage stage;
    ErrorNumber error;
  };
  const std::vector<Case> cases = {
      {input, FsFailure::path_not_found, Stage::open_existing, path_not_found},
      {input, FsFailure::too_many_files, Stage::open_existing, too_many_files},
      {input, FsFailure::file_not_found, Stage::open_existing, file_not_found},
      {input, FsFailure::lock_violation, Stage::open_existing, permission_denied},
      {input, FsFailure::access_denied, Stage::open_existing, path_file_access_error},
      {input, FsFailure::other, Stage::open_existing, file_not_found},
      {output, FsFailure::path_not_found, Stage::open_existing, path_not_found},
      {output, FsFailure::too_many_files, Stage::open_existing, too_many_files},
      {output, FsFailure::lock_violation, Stage::open_existing, permission_denied},
      {output, FsFailure::access_denied, Stage::open_existing, path_file_access_error},
      {output, FsFailure::other, Stage::open_existing, too_many_files},
      {output, FsFailure::access_denied, Stage::create, path_file_access_error},
      {output, FsFailure::directory_full, Stage::create, too_many_files},
      {output, FsFailure::file_not_found, Stage::create, file_not_found},
      {output, FsFailure::other, Stage::create, too_many_files},
      {output, FsFailure::lock_violation, Stage::open_created, permission_denied},
      {output, FsFailure::access_denied, Stage::open_created, path_file_access_error},
      {output, FsFailure::file_not_found, Stage::open_created, file_not_found},
      {output, FsFailure::other, Stage::open_created, too_many_files},
  };
  for (const Case& c : cases) {
    RunControl control;
    MemoryFileSystem host;
    Channels table(host, host, control);
    if (c.mode == input) host.set_file("C:\\F", "x");
    host.fail_open("C:\\F", c.failure, c.stage);
    EXPECT_EQ(error_of([&] { table.open("F", 1, -1, c.mode); }), c.error)
        << (c.mode == input ? "input" : "output") << " failure " << static_cast<int>(c.failure)
        << " stage " << static_cast<int>(c.stage);
    EXPECT_FALSE(table.is_open(1));
  }
}

TEST_F(ChannelsTest, ReadCharactersStopsAtTheEndMarkAndEndTestConsumesNothing) {
  fs.set_file("C:\\D.TXT", std::string("A\0\r\nB\x1a"
                                       "CD",
                                       8));
  channels.open("D.TXT", 1, -1, input);
  EXPECT_FALSE(channels.at_end(1));
  EXPECT_EQ(channels.read_characters(1, 1), "A");
  EXPECT_EQ(channels.read_characters(3, 1), std::string("\0\r\n", 3));
  EXPECT_FALSE(channels.at_end(1));
  EXPECT_EQ(channels.read_characters(1, 1), "B");
  EXPECT_TRUE(channels.at_end(1));
  EXPECT_TRUE(channels.at_end(1));
  EXPECT_EQ(channels.read_characters(0, 1), "");
  EXPECT_EQ(error_of([&] { channels.read_characters(1, 1); }), input_past_end_of_file);
  EXPECT_EQ(error_of([&] { channels.read_characters(-1, 1); }), illegal_function_call);
  // Closed and opened again, the channel starts at the first byte.
  channels.close(1);
  channels.close(1);
  channels.open("D.TXT", 1, -1, input);
  EXPECT_EQ(channels.read_characters(2, 1), std::string("A\0", 2));
}

TEST_F(ChannelsTest, ReadingPastTheEndGivesNoPartialText) {
  fs.set_file("C:\\D.TXT", "AB");
  channels.open("D.TXT", 1, -1, input);
  EXPECT_EQ(error_of([&] { channels.read_characters(3, 1); }), input_past_end_of_file);
  EXPECT_TRUE(channels.at_end(1));
}

TEST_F(ChannelsTest, WrongModesAndClosedChannels) {
  fs.set_file("C:\\IN", "x");
  channels.open("IN", 1, -1, input);
  channels.open("OUT", 2, -1, output);
  std::string item;
  EXPECT_EQ(error_of([&] { channels.at_end(2); }), bad_file_mode);
  EXPECT_EQ(error_of([&] { channels.write_text(1, "x"); }), bad_file_mode);
  EXPECT_EQ(error_of([&] { channels.write_line_end(1); }), bad_file_mode);
  EXPECT_EQ(error_of([&] { channels.read_characters(1, 2); }), input_past_end_of_file);
  EXPECT_EQ(error_of([&] { channels.read_item(2, item); }), input_past_end_of_file);
  for (int closed : {0, 3, 255, 256}) {
    EXPECT_EQ(error_of([&] { channels.read_item(closed, item); }), bad_file_name_or_number)
        << closed;
    EXPECT_EQ(error_of([&] { channels.at_end(closed); }), bad_file_name_or_number) << closed;
    EXPECT_EQ(error_of([&] { channels.write_text(closed, "x"); }), bad_file_name_or_number)
        << closed;
  }
}

struct ItemsCase {
  const char* name;
  std::string list;
  std::vector<std::string> items;
};

class ReadItem : public ::testing::TestWithParam<ItemsCase> {};

// Reads items until the list file is at its end.
TEST_P(ReadItem, GivesTheItemsOfTheList) {
  RunControl control;
  MemoryFileSystem fs;
  Channels channels(fs, fs, control);
  fs.set_file("C:\\FLIST.DAT", GetParam().list);
  channels.open("FLIST.DAT", 3, -1, input);
  std::vector<std::string> items;
  do {
    std::string item = "unchanged";
    channels.read_item(3, item);
    items.push_back(item);
  } while (!channels.at_end(3) && items.size() < 10);
  EXPECT_EQ(items, GetParam().items);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ReadItem,
    ::testing::Values(ItemsCase{"CrLfLines", "AB\r\nCD\r\n", {"AB", "CD"}},
                      ItemsCase{"NoLastLineEnd", "AB\r\nCD", {"AB", "CD"}},
                      ItemsCase{"EndMarkAfterTheLast",
                                "AB\r\nCD\r\n\x1a"
                                "EF\r\n",
                                {"AB", "CD"}},
                      ItemsCase{"BlanksAround", "   AB   \r\n", {"AB"}},
                      ItemsCase{"Commas", "AB,CD\r\n", {"AB", "CD"}},
                      ItemsCase{"Quoted", "\"A B\"\r\n", {"A B"}},
                      ItemsCase{"QuotedKeepsCommasAndLineEnds", "\"A,\r\nB\"\r\n", {"A,\r\nB"}},
                      ItemsCase{"QuotedThenText", "\"AB\"CD\r\n", {"AB", "CD"}},
                      ItemsCase{"EmptyLineAfterTheLast", "AB\r\n\r\n", {"AB", ""}},
                      ItemsCase{"EmptyLineBetween", "AB\r\n\r\nCD\r\n", {"AB", "", "CD"}},
                      // A lone LF ends a field like CR LF.
                      ItemsCase{"LfLines", "ABC\nXYZ\n", {"ABC", "XYZ"}},
                      ItemsCase{"LfEmptyLine", "ABC\n\nXYZ\n", {"ABC", "", "XYZ"}},
                      ItemsCase{"QuotedThenLf", "\"A\" \nB\n", {"A", "B"}},
                      ItemsCase{"TabsStayAtTheEnd", "\tAB\t\r\n", {"AB\t"}},
                      ItemsCase{"NulBytesDropped", std::string("A\0B\r\n", 5), {"AB"}},
                      ItemsCase{"CrAlone", "AB\rCD\r", {"AB", "CD"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Lists with a byte order mark, as Notepad and PowerShell write them: their characters reach
// the item as the bytes the system names files with (platform/file_name_bytes.h), and the
// list's syntax is that of a list of bytes. Lists without a mark are read as their bytes.
struct MarkedListCase {
  const char* name;
  std::string list;
  std::vector<std::u32string> items;
  bool device = false;  // read one byte at a time, the mark over several reads
  bool bytes = false;   // a list without a mark: each of items' characters is a byte
};

std::string name_bytes(const std::u32string& characters) {
  std::string bytes;
  for (char32_t c : characters) append_file_name_character(c, bytes);
  return bytes;
}

// Spells UTF-16 LE or BE with a mark, one unit per character of units.
std::string utf16(const std::u16string& units, bool big_endian = false) {
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t u : units) {
    const char low = static_cast<char>(u & 0xFF), high = static_cast<char>(u >> 8);
    bytes += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

class ReadMarkedItem : public ::testing::TestWithParam<MarkedListCase> {};

TEST_P(ReadMarkedItem, GivesTheItemsInTheSystemsNameBytes) {
  const MarkedListCase& c = GetParam();
  RunControl control;
  MemoryFileSystem fs;
  Channels channels(fs, fs, control);
  if (c.device) fs.make_character_device("C:\\FLIST.DAT");
  fs.set_file("C:\\FLIST.DAT", c.list);
  channels.open("FLIST.DAT", 3, -1, input);
  std::vector<std::string> items;
  do {
    std::string item = "unchanged";
    channels.read_item(3, item);
    items.push_back(item);
  } while (!channels.at_end(3) && items.size() < 10);
  std::vector<std::string> expected;
  for (const std::u32string& item : c.items) {
    expected.push_back(c.bytes ? std::string(item.begin(), item.end()) : name_bytes(item));
  }
  EXPECT_EQ(items, expected);
  // The end stays the end.
  EXPECT_TRUE(channels.at_end(3));
  std::string item;
  EXPECT_EQ(error_of([&] { channels.read_item(3, item); }), input_past_end_of_file);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ReadMarkedItem,
    ::testing::Values(
        MarkedListCase{"Utf8Mark",
                       "\xEF\xBB\xBF"
                       "ACME\r\nXYZ\r\n",
                       {U"ACME", U"XYZ"}},
        MarkedListCase{"Utf8MarkBeyondAscii",
                       "\xEF\xBB\xBF"
                       "caf\xC3\xA9\r\n",
                       {U"caf\u00E9"}},
        MarkedListCase{"Utf8MarkBrokenSequence",
                       "\xEF\xBB\xBF"
                       "A\xC3,B\r\n",
                       {U"A\uFFFD", U"B"}},
        MarkedListCase{"Utf16LeCrLf", utf16(u"ACME\r\nXYZ\r\n"), {U"ACME", U"XYZ"}},
        MarkedListCase{"Utf16BeCrLf", utf16(u"ACME\r\nXYZ\r\n", true), {U"ACME", U"XYZ"}},
        MarkedListCase{"Utf16NoLastLineEnd", utf16(u"AB\r\nCD"), {U"AB", U"CD"}},
        MarkedListCase{"Utf16BeyondAscii",
                       utf16(u"caf\u00E9\r\n\u4E1A\r\n"),
                       {U"caf\u00E9", U"\u4E1A"}},
        MarkedListCase{"Utf16SurrogatePair", utf16(u"\U0001F600\r\n"), {U"\U0001F600"}},
        MarkedListCase{"Utf16LoneSurrogate",
                       utf16(u"A\xD83D\r\nB\xDE00\r\n"),
                       {U"A\uFFFD", U"B\uFFFD"}},
        MarkedListCase{"Utf16OddLength", utf16(u"AB\r\n") + "C", {U"AB", U"\uFFFD"}},
        MarkedListCase{"Utf16OddLengthInAName", utf16(u"AB") + "C", {U"AB\uFFFD"}},
        MarkedListCase{"Utf16CommasQuotesBlanksNuls",
                       utf16(std::u16string(u" A , \"B,C\"\r\nD\0E\r\n", 17)),
                       {U"A", U"B,C", U"DE"}},
        MarkedListCase{"Utf16EmptyLineAfterTheLast", utf16(u"AB\r\n\r\n"), {U"AB", U""}},
        // The end mark is the character 26, not a byte 26 inside another character's unit.
        MarkedListCase{"Utf16EndMark",
                       utf16(u"AB\r\n\x1A"
                             "CD\r\n"),
                       {U"AB"}},
        // A device has no end mark.
        MarkedListCase{
            "Utf16OnADevice", utf16(u"AB\r\n\x1A\u4E1A\r\n"), {U"AB", U"\x1A\u4E1A"}, true},
        MarkedListCase{"Utf8MarkOnADevice",
                       "\xEF\xBB\xBF"
                       "AB\r\n",
                       {U"AB"},
                       true},
        // A mark that is no mark: the bytes, as in a list of code page 437 names.
        MarkedListCase{"StartLikeAMark",
                       "\xEF"
                       "A\r\n",
                       {U"\xEF"
                        "A"},
                       false,
                       true},
        MarkedListCase{"StartLikeAMarkOnADevice",
                       "\xEF\xBB"
                       "A\r\n\xFF\xFE",
                       {U"\xEF\xBB"
                        "A",
                        U"\xFF\xFE"},
                       true,
                       true},
        MarkedListCase{"MarkNotAtTheStart",
                       "AB\r\n\xEF\xBB\xBF"
                       "CD\r\n\xFF\xFE\r\n",
                       {U"AB",
                        U"\xEF\xBB\xBF"
                        "CD",
                        U"\xFF\xFE"},
                       false,
                       true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelsTest, ReadItemAtTheEndOrOverLongFields) {
  std::string item;
  // Also a list of a byte order mark alone, or of blanks or the end mark after it.
  for (const std::string& list :
       {std::string(), std::string("    "), std::string("\x1a"), std::string("\xEF\xBB\xBF"),
        std::string("\xFF\xFE"), std::string("\xFE\xFF"), std::string("\xFF\xFE \0 \0", 6),
        std::string("\xFE\xFF\0\x1a", 4), std::string("\xEF\xBB\xBF  \x1a")}) {
    fs.set_file("C:\\L", list);
    channels.open("L", 3, -1, input);
    EXPECT_EQ(error_of([&] { channels.read_item(3, item); }), input_past_end_of_file)
        << "[" << list << "]";
    channels.close(3);
  }
  fs.set_file("C:\\L", std::string(32766, 'a') + "\r\n" + std::string(32767, 'b'));
  channels.open("L", 3, -1, input);
  channels.read_item(3, item);
  EXPECT_EQ(item.size(), 32766u);
  EXPECT_EQ(error_of([&] { channels.read_item(3, item); }), illegal_function_call);
}

TEST_F(ChannelsTest, OutputKeepsTheOldContentUntilTheFirstBlockGoesOut) {
  fs.set_file("C:\\R.CSV", std::string(100, 'o'));
  channels.open("R.CSV", 2, 16, output);
  channels.write_text(2, "X");
  channels.write_text(2, "Y");
  channels.write_line_end(2);
  EXPECT_EQ(fs.contents("C:\\R.CSV"), std::string(100, 'o'));
  channels.close(2);
  EXPECT_EQ(fs.contents("C:\\R.CSV"), "XY\r\n");

  fs.set_file("C:\\R.CSV", "old");
  channels.open("R.CSV", 2, -1, output);
  channels.close(2);
  EXPECT_EQ(fs.contents("C:\\R.CSV"), "");
}

TEST_F(ChannelsTest, OutputReachesTheFileInOrderAcrossBlocksAndLongWrites) {
  channels.open("R.CSV", 2, 16, output);
  std::string expected;
  // Texts of these lengths, each of one letter; nothing stands for an empty text without data,
  // as the empty rest of a kept line is. Found by fuzzing: writing one, into an empty or a
  // partly filled buffer, passed a null pointer to memcpy (seen under the sanitizer build).
  const std::optional<std::size_t> lengths[] = {std::nullopt, 5, 11,           1, 40, 3,
                                                16,           0, std::nullopt, 17};
  for (const std::optional<std::size_t>& length : lengths) {
    if (!length) {
      channels.write_text(2, std::string_view());
      continue;
    }
    std::string text(*length, static_cast<char>('a' + *length % 26));
    channels.write_text(2, text);
    expected += text;
  }
  channels.close(2);
  EXPECT_EQ(fs.contents("C:\\R.CSV"), expected);
  // The buffer goes out when it is full and another byte comes; then a rest of 16 bytes or more
  // goes straight through in one write (25 of the 40), a shorter one into the buffer.
  EXPECT_THAT(fs.write_sizes("C:\\R.CSV"), ::testing::ElementsAre(16, 16, 25, 16, 16, 4));
}

// A full disk ends the channel: the file keeps its lines up to the last whole one that
// reached it (blocks leave at any byte, so the rest of a line is cut off again).
TEST_F(ChannelsTest, FullDiskClosesTheChannelKeepingTheWholeLinesWritten) {
  fs.set_capacity(12);
  channels.open("R.CSV", 2, 16, output);
  channels.write_text(2, "abcdefg");
  channels.write_line_end(2);
  EXPECT_EQ(error_of([&] { channels.write_text(2, "hijklmnopqrstu"); }), disk_full);
  EXPECT_FALSE(channels.is_open(2));
  EXPECT_EQ(fs.contents("C:\\R.CSV"), "abcdefg\r\n");
  EXPECT_EQ(fs.open_handle_count(), 0u);

  // Without a whole line, nothing stays.
  fs.set_file("C:\\R.CSV", "");
  channels.open("R.CSV", 2, 16, output);
  channels.write_text(2, std::string(16, 'a'));
  EXPECT_EQ(error_of([&] { channels.write_text(2, std::string(16, 'b')); }), disk_full);
  EXPECT_FALSE(channels.is_open(2));
  EXPECT_EQ(fs.contents("C:\\R.CSV"), "");
}

TEST_F(ChannelsTest, FailingLastBlockAtCloseFreesTheChannelFirst) {
  fs.set_capacity(7);
  channels.open("R.CSV", 2, -1, output);
  channels.write_text(2, "AB\r\nCDE\r\n");
  EXPECT_EQ(error_of([&] { channels.close_all(); }), disk_full);
  EXPECT_FALSE(channels.is_open(2));
  EXPECT_EQ(fs.contents("C:\\R.CSV"), "AB\r\n");
  EXPECT_EQ(fs.open_handle_count(), 0u);
}

// A cut of an existing file that fails leaves its old content whole: nothing of the new
// content is written over it, at that block or at Close all.
TEST_F(ChannelsTest, AFailedCutLeavesTheOldContent) {
  const std::string old = std::string(40, 'o') + "\r\n";
  fs.set_file("C:\\R.CSV", old);
  fs.fail_truncate("C:\\R.CSV", FsFailure::other);
  channels.open("R.CSV", 2, 16, output);
  channels.write_text(2, "new line 1");
  EXPECT_EQ(error_of([&] {
              channels.write_line_end(2);
              channels.write_text(2, "xxxxxx");
            }),
            path_file_access_error);
  channels.write_line_end(2);
  channels.close_all();
  EXPECT_FALSE(channels.is_open(2));
  EXPECT_EQ(fs.contents("C:\\R.CSV"), old);
  EXPECT_EQ(fs.write_sizes("C:\\R.CSV").size(), 0u);
}

// A write refused in the middle of the file cuts it back to its last whole line, and the
// channel writes nothing after it, at Close all neither.
TEST_F(ChannelsTest, AFailedWriteCutsTheFileBackToItsLastLine) {
  // The first block goes out, the rest of the text fails straight through.
  fs.fail_write("C:\\R.CSV", FsFailure::other, 1);
  channels.open("R.CSV", 2, 16, output);
  EXPECT_EQ(error_of([&] { channels.write_text(2, "line one\r\nline two\r\nline three\r\n"); }),
            path_file_access_error);
  EXPECT_EQ(fs.contents("C:\\R.CSV"), "line one\r\n");
  channels.write_text(2, "more\r\n");
  channels.close_all();
  EXPECT_FALSE(channels.is_open(2));
  EXPECT_EQ(fs.contents("C:\\R.CSV"), "line one\r\n");
  EXPECT_EQ(fs.write_sizes("C:\\R.CSV").size(), 2u);
}

TEST_F(ChannelsTest, RefusedReadsWritesAndClosesGiveTheirErrors) {
  fs.set_file("C:\\IN", std::string(10, 'x'));
  fs.fail_read("C:\\IN", FsFailure::other);
  channels.open("IN", 1, -1, input);
  EXPECT_EQ(error_of([&] { channels.at_end(1); }), path_file_access_error);

  fs.set_file("C:\\LOCK", "x");
  fs.fail_read("C:\\LOCK", FsFailure::lock_violation);
  channels.open("LOCK", 4, -1, input);
  EXPECT_EQ(error_of([&] { channels.read_characters(1, 4); }), permission_denied);

  fs.fail_write("C:\\OUT", FsFailure::access_denied);
  channels.open("OUT", 2, -1, output);
  channels.write_text(2, "x");
  EXPECT_EQ(error_of([&] { channels.close(2); }), path_file_access_error);
  EXPECT_FALSE(channels.is_open(2));

  fs.fail_close("C:\\C2", FsFailure::other);
  channels.open("C2", 5, -1, output);
  EXPECT_EQ(error_of([&] { channels.close(5); }), path_file_access_error);
  EXPECT_FALSE(channels.is_open(5));
}

TEST_F(ChannelsTest, DeviceChannelsHaveNoEndMarkAndDropByte26OnOutput) {
  fs.make_character_device("C:\\DEV");
  fs.set_file("C:\\DEV",
              "A\x1a"
              "B");
  channels.open("DEV", 1, -1, input);
  EXPECT_TRUE(fs.is_raw("C:\\DEV"));
  EXPECT_EQ(channels.read_characters(3, 1),
            "A\x1a"
            "B");
  EXPECT_THAT(fs.read_sizes("C:\\DEV"), ::testing::Each(1u));
  channels.close(1);

  fs.make_character_device("C:\\TTY");
  channels.open("TTY", 2, -1, output);
  channels.write_text(2, "x\x1ay");
  channels.write_line_end(2);
  EXPECT_EQ(fs.contents("C:\\TTY"), "xy\r\n");
  channels.close(2);

  fs.make_character_device("C:\\BAD", true);
  EXPECT_EQ(error_of([&] { channels.open("BAD", 3, -1, input); }), device_io_error);
  EXPECT_FALSE(channels.is_open(3));
  fs.make_character_device("C:\\WDEV");
  fs.fail_write("C:\\WDEV", FsFailure::other);
  channels.open("WDEV", 3, -1, output);
  EXPECT_EQ(error_of([&] { channels.write_line_end(3); }), device_io_error);
}

TEST_F(ChannelsTest, BulkInputAgreesWithByteReads) {
  std::string data =
      "0123456789\x1a"
      "tail";
  fs.set_file("C:\\D", data);
  channels.open("D", 1, 4, input);
  InputView bytes = channels.input_view(1);
  std::string seen;
  for (auto view = bytes.peek(); !view.empty(); view = bytes.peek()) {
    seen.append(view.data(), view.size());
    bytes.skip(view.size());
  }
  EXPECT_EQ(seen, "0123456789");
  EXPECT_TRUE(channels.at_end(1));
  bytes.seek(6);
  EXPECT_EQ(bytes.offset(), 6u);
  EXPECT_EQ(channels.read_characters(4, 1), "6789");
  EXPECT_TRUE(channels.at_end(1));
}

// A view is had only for a channel open in its direction, with the error the channel's own
// operations give; a view kept while its channel is closed gives 52, and once the number is
// opened again it is a view of the new opening.
TEST_F(ChannelsTest, AViewFollowsItsChannelNumber) {
  fs.set_file("C:\\D", "0123456789");
  fs.set_file("C:\\E", "abc");
  EXPECT_EQ(error_of([&] { channels.input_view(1); }), bad_file_name_or_number);
  EXPECT_EQ(error_of([&] { channels.offset_reader(1); }), bad_file_name_or_number);
  EXPECT_EQ(error_of([&] { channels.output_view(2); }), bad_file_name_or_number);
  channels.open("D", 1, -1, input);
  channels.open("OUT", 2, -1, output);
  EXPECT_EQ(error_of([&] { channels.input_view(2); }), input_past_end_of_file);
  EXPECT_EQ(error_of([&] { channels.offset_reader(2); }), input_past_end_of_file);
  EXPECT_EQ(error_of([&] { channels.output_view(1); }), bad_file_mode);

  InputView bytes = channels.input_view(1);
  const OffsetReader file = channels.offset_reader(1);
  OutputView out = channels.output_view(2);
  EXPECT_EQ(file.size(), 10u);
  // A read at an offset, before the channel's first, leaves its stream at the start.
  char at[3];
  EXPECT_EQ(file.read_at(7, at).bytes, 3u);
  EXPECT_EQ(std::string_view(at, 3), "789");
  bytes.skip(bytes.peek().first(2).size());
  EXPECT_EQ(channels.read_characters(2, 1), "23");
  EXPECT_EQ(error_of([&] { file.raise_failure(FsFailure::lock_violation); }), permission_denied);

  char* room = out.reserve(2);
  ASSERT_NE(room, nullptr);
  room[0] = 'x';
  room[1] = 'y';
  out.write_text("z");
  const std::span<char> free = out.room();
  ASSERT_GE(free.size(), 2u);
  free[0] = '!';
  free[1] = '?';
  out.commit(1);
  out.write_line_end();

  channels.close(1);
  channels.close(2);
  EXPECT_EQ(fs.contents("C:\\OUT"), "xyz!\r\n");
  EXPECT_EQ(error_of([&] { bytes.peek(); }), bad_file_name_or_number);
  EXPECT_EQ(error_of([&] { bytes.seek(0); }), bad_file_name_or_number);
  EXPECT_EQ(error_of([&] { out.reserve(1); }), bad_file_name_or_number);
  EXPECT_EQ(error_of([&] { out.room(); }), bad_file_name_or_number);
  EXPECT_EQ(error_of([&] { out.write_text("x"); }), bad_file_name_or_number);
  EXPECT_EQ(error_of([&] { file.raise_failure(FsFailure::other); }), bad_file_name_or_number);
  EXPECT_EQ(file.size(), std::nullopt);

  channels.open("E", 1, -1, input);
  const std::span<const char> view = bytes.peek();
  EXPECT_EQ(std::string_view(view.data(), view.size()), "abc");
  EXPECT_EQ(file.size(), 3u);
}

// ---- Waits on pipes and terminals that a key or a signal ends.

// What a channel operation came to: "ok", "error N", "break" or "signal N".
std::string ending_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const RunError& e) {
    return "error " + std::to_string(error_code(e.number()));
  } catch (const RunEnd& end) {
    if (end.kind == RunEnd::Kind::break_key) return "break";
    if (end.kind == RunEnd::Kind::signal) return "signal " + std::to_string(end.signal_number);
    return "normal end";
  }
  return "ok";
}

struct WaitCase {
  const char* name;
  // What woke the wait, set when it ends; none: a stale wake.
  std::function<void(RunEvents&)> event;
  std::string reading;  // how Read characters of the whole data ends
  std::string writing;  // how the Write text that waited ends
  std::string written;  // what the file then holds, after Close all
};

class InterruptedWait : public ::testing::TestWithParam<WaitCase> {
 protected:
  // The event of the case, set in control's events.
  std::function<void()> event() {
    if (!GetParam().event) return {};
    return [this] { GetParam().event(control.events()); };
  }
  RunControl control;
  MemoryFileSystem fs;
  Channels channels{fs, fs, control};
};

// The wait ends for the break test, which acts on the event as at any step; when it does not
// end the run, the read or the write goes on where it was.
TEST_P(InterruptedWait, RunsTheBreakTestAndGoesOnUnlessTheRunEnds) {
  const WaitCase& c = GetParam();
  int echo_switches = 0;
  control.set_echo_switch_handler([&] { ++echo_switches; });

  fs.set_file("C:\\IN", "ABCDEFGH");
  fs.interrupt_read("C:\\IN", 1, event());
  channels.open("IN", 1, 4, input);
  std::string text;
  EXPECT_EQ(ending_of([&] { text = channels.read_characters(8, 1); }), c.reading);
  if (c.reading == "ok") {
    EXPECT_EQ(text, "ABCDEFGH");
  }
  control.events().reset();

  fs.interrupt_write("C:\\OUT", 0, 3, event());
  channels.open("OUT", 2, 4, output);
  channels.write_text(2, "abcd");
  EXPECT_EQ(ending_of([&] { channels.write_text(2, "efghij"); }), c.writing);
  control.events().reset();
  EXPECT_EQ(ending_of([&] { channels.close_all(); }), "ok");
  EXPECT_FALSE(channels.is_open(2));
  EXPECT_EQ(fs.contents("C:\\OUT"), c.written);
  EXPECT_EQ(echo_switches, c.name == std::string("EchoSwitch") ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Events, InterruptedWait,
    ::testing::Values(WaitCase{"StaleWake", {}, "ok", "ok", "abcdefghij"},
                      WaitCase{"EchoSwitch", [](RunEvents& e) { e.request_echo_switch(); }, "ok",
                               "ok", "abcdefghij"},
                      // The block that waited is given up at the break: 3 of its 4 bytes went out.
                      WaitCase{"Break", [](RunEvents& e) { e.request_break(); }, "break", "break",
                               "abc"},
                      WaitCase{"Termination", [](RunEvents& e) { e.request_termination(15); },
                               "signal 15", "signal 15", "abc"}),
    [](const auto& info) { return std::string(info.param.name); });

// Close all at the end of the run waits for a reader only until the next wake: the rest of
// the buffer is dropped and the channel closed without an error.
TEST_F(ChannelsTest, CloseAllGivesUpAWaitThatIsWoken) {
  fs.interrupt_write("C:\\OUT", 0, 2);
  channels.open("OUT", 2, -1, output);
  channels.write_text(2, "abcdef");
  EXPECT_EQ(ending_of([&] { channels.close_all(); }), "ok");
  EXPECT_FALSE(channels.is_open(2));
  EXPECT_EQ(fs.contents("C:\\OUT"), "ab");
  EXPECT_EQ(fs.open_handle_count(), 0u);
}

TEST_F(ChannelsTest, APipeCannotSeekAndStaysWhereItWas) {
  fs.set_file("C:\\P", "0123456789");
  fs.make_pipe("C:\\P");
  channels.open("P", 1, 4, input);
  InputView bytes = channels.input_view(1);
  EXPECT_TRUE(bytes.seek(0));  // already there: nothing to move
  EXPECT_FALSE(bytes.seek(6));
  EXPECT_EQ(bytes.offset(), 0u);
  EXPECT_EQ(channels.offset_reader(1).size(), std::nullopt);
  EXPECT_EQ(channels.read_characters(10, 1), "0123456789");
}

}  // namespace
}  // namespace morvik
