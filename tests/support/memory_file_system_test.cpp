#include "support/memory_file_system.h"

#include <gtest/gtest.h>

#include <string>

namespace morvik {
namespace {

using Stage = FsOpenResult::Stage;

FsIoResult write_text(FileSystem& files, int handle, const std::string& text) {
  return files.write(handle, std::as_bytes(std::span(text.data(), text.size())));
}

std::string read_text(FileSystem& files, int handle, std::size_t size,
                      FsFailure* failure = nullptr) {
  std::string buffer(size, '\0');
  FsIoResult result = files.read(handle, std::as_writable_bytes(std::span(buffer)));
  if (failure != nullptr) *failure = result.failure;
  buffer.resize(result.bytes);
  return buffer;
}

TEST(MemoryFileSystem, OpensReadsWritesAndRecordsTheCalls) {
  MemoryFileSystem files;
  files.set_file("C:\\IN.TXT", "abcdef");
  files.set_file("C:\\OUT.CSV", "old content");

  EXPECT_EQ(files.open_input("C:\\NONE.TXT").failure, FsFailure::file_not_found);
  EXPECT_EQ(files.open_input("C:/IN.TXT").failure, FsFailure::file_not_found);  // exact text

  FsOpenResult in = files.open_input("C:\\IN.TXT");
  ASSERT_EQ(in.failure, FsFailure::none);
  EXPECT_EQ(read_text(files, in.handle, 4), "abcd");
  EXPECT_EQ(read_text(files, in.handle, 4), "ef");
  EXPECT_EQ(read_text(files, in.handle, 4), "");
  EXPECT_EQ(files.seek(in.handle, 1), FsFailure::none);
  EXPECT_EQ(read_text(files, in.handle, 2), "bc");
  EXPECT_EQ(files.read_sizes("C:\\IN.TXT"), (std::vector<std::size_t>{4, 4, 4, 2}));

  FsOpenResult existing = files.open_output("C:\\OUT.CSV");
  ASSERT_EQ(existing.failure, FsFailure::none);
  EXPECT_EQ(existing.stage, Stage::open_existing);
  EXPECT_EQ(files.contents("C:\\OUT.CSV"), "old content");  // not emptied by the open
  EXPECT_EQ(files.truncate(existing.handle), FsFailure::none);
  EXPECT_EQ(write_text(files, existing.handle, "new").bytes, 3u);
  EXPECT_EQ(files.contents("C:\\OUT.CSV"), "new");
  EXPECT_EQ(files.truncate_count("C:\\OUT.CSV"), 1u);

  FsOpenResult created = files.open_output("C:\\NEW.CSV");
  ASSERT_EQ(created.failure, FsFailure::none);
  EXPECT_EQ(created.stage, Stage::open_created);
  write_text(files, created.handle, "12");
  write_text(files, created.handle, "345");
  EXPECT_EQ(files.contents("C:\\NEW.CSV"), "12345");
  EXPECT_EQ(files.write_sizes("C:\\NEW.CSV"), (std::vector<std::size_t>{2, 3}));
  EXPECT_EQ(files.open_handle_count(), 3u);

  EXPECT_EQ(files.read(created.handle, {}).failure, FsFailure::other);  // output handle
  for (int handle : {in.handle, existing.handle, created.handle}) {
    EXPECT_EQ(files.close(handle), FsFailure::none);
  }
  EXPECT_EQ(files.close(in.handle), FsFailure::other);
  EXPECT_EQ(files.open_handle_count(), 0u);
  files.clear_calls();
  EXPECT_TRUE(files.reads().empty());
  EXPECT_TRUE(files.writes().empty());
}

TEST(MemoryFileSystem, OpenFaultsAtEachStageAndLocks) {
  MemoryFileSystem files;
  files.set_file("C:\\HELD.TXT", "x");
  files.hold_by_other_program("C:\\HELD.TXT");
  files.fail_open("C:\\NOPE\\A.CSV", FsFailure::path_not_found);
  files.fail_open("C:\\FULL.CSV", FsFailure::directory_full, Stage::create);
  files.fail_open("C:\\LATE.CSV", FsFailure::access_denied, Stage::open_created);

  EXPECT_EQ(files.open_input("C:\\HELD.TXT").failure, FsFailure::lock_violation);
  EXPECT_EQ(files.open_output("C:\\HELD.TXT").failure, FsFailure::lock_violation);
  FsOpenResult result = files.open_output("C:\\NOPE\\A.CSV");
  EXPECT_EQ(result.failure, FsFailure::path_not_found);
  EXPECT_EQ(result.stage, Stage::open_existing);
  EXPECT_EQ(files.open_input("C:\\FULL.CSV").failure, FsFailure::directory_full);
  result = files.open_output("C:\\FULL.CSV");
  EXPECT_EQ(result.failure, FsFailure::directory_full);
  EXPECT_EQ(result.stage, Stage::create);
  EXPECT_FALSE(files.exists("C:\\FULL.CSV"));
  result = files.open_output("C:\\LATE.CSV");
  EXPECT_EQ(result.failure, FsFailure::access_denied);
  EXPECT_EQ(result.stage, Stage::open_created);
  EXPECT_EQ(result.handle, -1);
  EXPECT_TRUE(files.exists("C:\\LATE.CSV"));
  EXPECT_EQ(files.open_handle_count(), 0u);

  // Own handles: readers share, a writer holds the file alone.
  files.set_file("C:\\A.TXT", "a");
  FsOpenResult first = files.open_input("C:\\A.TXT");
  FsOpenResult second = files.open_input("C:\\A.TXT");
  EXPECT_EQ(second.failure, FsFailure::none);
  EXPECT_EQ(files.open_output("C:\\A.TXT").failure, FsFailure::lock_violation);
  files.close(first.handle);
  files.close(second.handle);
  FsOpenResult writer = files.open_output("C:\\A.TXT");
  EXPECT_EQ(writer.failure, FsFailure::none);
  EXPECT_EQ(files.open_input("C:\\A.TXT").failure, FsFailure::lock_violation);
  EXPECT_TRUE(files.is_open("C:\\A.TXT"));

  files.set_handle_limit(2);
  EXPECT_EQ(files.open_output("C:\\B.CSV").failure, FsFailure::none);
  EXPECT_EQ(files.open_output("C:\\C.CSV").failure, FsFailure::too_many_files);
  EXPECT_FALSE(files.exists("C:\\C.CSV"));
}

TEST(MemoryFileSystem, FullDiskAndFailingCalls) {
  MemoryFileSystem files;
  files.set_file("C:\\OLD.CSV", "0123456789");
  files.set_capacity(14);  // room for 4 more bytes
  FsOpenResult out = files.open_output("C:\\OLD.CSV");
  FsIoResult written = write_text(files, out.handle, "ABCDEFGHIJKLMNOP");  // overwrites 10
  EXPECT_EQ(written.bytes, 14u);
  EXPECT_EQ(written.failure, FsFailure::no_space);
  EXPECT_EQ(files.contents("C:\\OLD.CSV"), "ABCDEFGHIJKLMN");
  EXPECT_EQ(write_text(files, out.handle, "Z").failure, FsFailure::no_space);
  files.close(out.handle);

  files.set_file("C:\\IN.TXT", "abcdef");
  files.fail_read("C:\\IN.TXT", FsFailure::lock_violation, 1);
  FsOpenResult in = files.open_input("C:\\IN.TXT");
  FsFailure failure = FsFailure::other;
  EXPECT_EQ(read_text(files, in.handle, 2, &failure), "ab");
  EXPECT_EQ(failure, FsFailure::none);
  EXPECT_EQ(read_text(files, in.handle, 2, &failure), "");
  EXPECT_EQ(failure, FsFailure::lock_violation);
  files.fail_close("C:\\IN.TXT", FsFailure::other);
  EXPECT_EQ(files.close(in.handle), FsFailure::other);
  EXPECT_FALSE(files.is_open("C:\\IN.TXT"));  // closed all the same

  files.fail_write("C:\\W.CSV", FsFailure::access_denied);
  files.fail_truncate("C:\\W.CSV", FsFailure::access_denied);
  FsOpenResult w = files.open_output("C:\\W.CSV");
  EXPECT_EQ(files.truncate(w.handle), FsFailure::access_denied);
  written = write_text(files, w.handle, "x");
  EXPECT_EQ(written.bytes, 0u);
  EXPECT_EQ(written.failure, FsFailure::access_denied);
  EXPECT_EQ(files.contents("C:\\W.CSV"), "");
}

// A file may tell another length at its open than it holds and give a few bytes at a read,
// as files of /proc do; an output file is cut back to its first bytes.
TEST(MemoryFileSystem, ToldSizesShortReadsAndCutsBack) {
  MemoryFileSystem files;
  files.set_file("C:\\P.TXT", "0123456789");
  files.report_size("C:\\P.TXT", 0);
  files.limit_reads("C:\\P.TXT", 4);
  FsOpenResult opened = files.open_input("C:\\P.TXT");
  ASSERT_EQ(opened.failure, FsFailure::none);
  EXPECT_EQ(opened.size, 0u);
  EXPECT_EQ(read_text(files, opened.handle, 100), "0123");
  EXPECT_EQ(read_text(files, opened.handle, 100), "4567");
  EXPECT_EQ(read_text(files, opened.handle, 100), "89");
  EXPECT_EQ(read_text(files, opened.handle, 100), "");
  std::string at(100, '\0');
  EXPECT_EQ(files.read_at(opened.handle, 5, std::as_writable_bytes(std::span(at))).bytes, 4u);
  files.close(opened.handle);

  files.set_file("C:\\W.CSV", "");
  FsOpenResult out = files.open_output("C:\\W.CSV");
  EXPECT_EQ(write_text(files, out.handle, "one\r\ntw").bytes, 7u);
  EXPECT_EQ(files.cut_back(out.handle, 5), FsFailure::none);
  EXPECT_EQ(files.contents("C:\\W.CSV"), "one\r\n");
  files.close(out.handle);
}

TEST(MemoryFileSystem, CharacterDevices) {
  MemoryFileSystem files;
  files.set_file("C:\\FILE.TXT", "f");
  files.make_character_device("C:\\DEV");
  files.make_character_device("C:\\STUCK", true);
  FsOpenResult file = files.open_input("C:\\FILE.TXT");
  FsOpenResult device = files.open_output("C:\\DEV");
  FsOpenResult stuck = files.open_input("C:\\STUCK");
  EXPECT_EQ(device.stage, Stage::open_existing);
  EXPECT_FALSE(files.is_character_device(file.handle));
  EXPECT_TRUE(files.is_character_device(device.handle));
  EXPECT_TRUE(files.set_raw(file.handle));
  EXPECT_FALSE(files.is_raw("C:\\DEV"));
  EXPECT_TRUE(files.set_raw(device.handle));
  EXPECT_TRUE(files.is_raw("C:\\DEV"));
  EXPECT_FALSE(files.set_raw(stuck.handle));
  EXPECT_FALSE(files.is_raw("C:\\STUCK"));
}

}  // namespace
}  // namespace morvik
