// The cases that every real file system (the Linux one and the Windows one) must pass, in one
// place for both tests: missing folders and things in the way, reading to the end and seeking
// back, and output that keeps the old content until the first write. Each test gives the file
// system on its scratch folder and the ways to put files there and read them back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/file_system_checks.h"
#include "support/scratch_dir.h"

namespace morvik::testing {

// Puts a file (name below the scratch folder, folders made on the way) with these bytes.
using PutFile = std::function<void(const std::string& name, const std::string& bytes)>;
// The bytes of a file below the scratch folder, as the disk holds them.
using ReadFile = std::function<std::string(const std::string& name)>;

// The fixture of both systems' file system tests: a scratch folder, on which each system's test
// makes its file system, and the ways to put files there and read them back that the checks
// below take. Base is ::testing::Test or a TestWithParam.
template <typename Base = ::testing::Test>
class ScratchFileSystemTest : public Base {
 protected:
  PutFile put() {
    return
        [this](const std::string& name, const std::string& bytes) { scratch_.write(name, bytes); };
  }
  ReadFile read() {
    return [this](const std::string& name) { return scratch_.read(name); };
  }

  ScratchDir scratch_;
};

// What opening a path for input and for output gives (support/file_system_checks.h).
struct OpenCase {
  std::string path, input, output;
};

// With the files FLIST.DAT and MORVIK\ABC.TXT (put_shared_files): folders that are missing or
// are files, a missing file (created for output), a folder or the root in place of a file, and
// another drive.
inline void put_shared_files(const PutFile& put) {
  put("flist.dat", "list");
  put("morvik/abc.txt", "abc");
}
inline const std::vector<OpenCase>& shared_open_cases() {
  static const std::vector<OpenCase> cases = {
      {"C:\\NOPE\\A.TXT", "path_not_found", "path_not_found@open_existing"},
      {"C:\\MORVIK\\NOPE\\A.TXT", "path_not_found", "path_not_found@open_existing"},
      {"C:\\FLIST.DAT\\A.TXT", "path_not_found", "path_not_found@open_existing"},
      {"C:\\MORVIK\\MISSING.TXT", "file_not_found", "ok@open_created"},
      {"C:\\MORVIK", "access_denied", "access_denied@open_existing"},
      {"C:\\", "access_denied", "access_denied@open_existing"},
      {"D:\\FLIST.DAT", "path_not_found", "path_not_found@open_existing"},
  };
  return cases;
}
inline void check_open_cases(FileSystem& files, const std::vector<OpenCase>& cases) {
  for (const OpenCase& c : cases) {
    EXPECT_EQ(input(files, c.path), c.input) << c.path;
    EXPECT_EQ(output(files, c.path), c.output) << c.path;
  }
}

// DATA.TXT read in small pieces to its end, which stays the end, then from byte 15 once more;
// a closed handle is gone.
inline void check_reads_to_the_end_and_seeks_back(FileSystem& files, const PutFile& put) {
  put("data.txt", "0123456789ABCDEFGHIJ");
  FsOpenResult opened = files.open_input("C:\\DATA.TXT");
  ASSERT_EQ(opened.failure, FsFailure::none);
  EXPECT_EQ(read_all(files, opened.handle), "0123456789ABCDEFGHIJ");
  std::byte buffer[4];
  EXPECT_EQ(files.read(opened.handle, buffer).bytes, 0u);  // the end stays the end
  EXPECT_EQ(files.seek(opened.handle, 15), FsFailure::none);
  EXPECT_EQ(read_all(files, opened.handle), "FGHIJ");
  EXPECT_EQ(files.close(opened.handle), FsFailure::none);
  EXPECT_NE(files.close(opened.handle), FsFailure::none);  // a closed handle is gone
}

// An existing output file is not emptied by its open; a write overwrites its start, a cut
// empties it, a cut back keeps its first bytes; a missing one is created with the full path's
// spelling (MORVIK\NEW.CSV in the folder morvik). The disk is read with the handle closed, as a
// lock may keep others out.
inline void check_output_kept_until_the_first_write(FileSystem& files, const PutFile& put,
                                                    const ReadFile& read) {
  using Stage = FsOpenResult::Stage;
  put("morvik/old.csv", "old content");
  FsOpenResult existing = files.open_output("C:\\MORVIK\\OLD.CSV");
  ASSERT_EQ(existing.failure, FsFailure::none);
  EXPECT_EQ(existing.stage, Stage::open_existing);
  EXPECT_EQ(files.close(existing.handle), FsFailure::none);
  EXPECT_EQ(read("morvik/old.csv"), "old content");  // not emptied by the open

  existing = files.open_output("C:\\MORVIK\\OLD.CSV");
  ASSERT_EQ(existing.failure, FsFailure::none);
  EXPECT_EQ(write_text(files, existing.handle, "NEW").bytes, 3u);
  EXPECT_EQ(files.close(existing.handle), FsFailure::none);
  EXPECT_EQ(read("morvik/old.csv"), "NEW content");

  existing = files.open_output("C:\\MORVIK\\OLD.CSV");
  ASSERT_EQ(existing.failure, FsFailure::none);
  EXPECT_EQ(files.truncate(existing.handle), FsFailure::none);
  FsIoResult written = write_text(files, existing.handle, "cut\r\n");
  EXPECT_EQ(written.bytes, 5u);
  EXPECT_EQ(written.failure, FsFailure::none);
  EXPECT_EQ(files.close(existing.handle), FsFailure::none);
  EXPECT_EQ(read("morvik/old.csv"), "cut\r\n");

  FsOpenResult created = files.open_output("C:\\MORVIK\\NEW.CSV");
  ASSERT_EQ(created.failure, FsFailure::none);
  EXPECT_EQ(created.stage, Stage::open_created);
  written = write_text(files, created.handle, "line\r\n");
  EXPECT_EQ(written.bytes, 6u);
  EXPECT_EQ(written.failure, FsFailure::none);
  EXPECT_EQ(files.close(created.handle), FsFailure::none);
  EXPECT_EQ(read("morvik/NEW.CSV"), "line\r\n");

  // A file written from its start and cut back after a failed write keeps its first bytes.
  existing = files.open_output("C:\\MORVIK\\OLD.CSV");
  ASSERT_EQ(existing.failure, FsFailure::none);
  EXPECT_EQ(files.truncate(existing.handle), FsFailure::none);
  EXPECT_EQ(write_text(files, existing.handle, "first\r\nsecond, cut").bytes, 18u);
  EXPECT_EQ(files.cut_back(existing.handle, 7), FsFailure::none);
  EXPECT_EQ(files.close(existing.handle), FsFailure::none);
  EXPECT_EQ(read("morvik/old.csv"), "first\r\n");
}

// MORVIK\ABC.TXT of 300000 bytes: opened for input as a regular file of that length, read
// whole at offsets from several threads, and after a seek to its start read to its end.
inline void check_a_regular_file_is_told_and_read_at_offsets(FileSystem& files,
                                                             const PutFile& put) {
  std::string data;
  for (int i = 0; data.size() < 300000; ++i) data += std::to_string(i) + "\n";
  put("morvik/abc.txt", data);
  FsOpenResult opened = files.open_input("C:\\MORVIK\\ABC.TXT");
  ASSERT_EQ(opened.failure, FsFailure::none);
  EXPECT_EQ(opened.kind, FsKind::regular_file);
  EXPECT_EQ(opened.size, data.size());
  EXPECT_EQ(read_at_from_threads(files, opened.handle, data.size(), 4099), data);
  EXPECT_EQ(files.seek(opened.handle, 0), FsFailure::none);
  EXPECT_EQ(read_all(files, opened.handle), data);
  EXPECT_EQ(files.close(opened.handle), FsFailure::none);
}

// How the caller holds MORVIK\ABC.TXT, and what meets that hold.
struct HeldFileCase {
  bool held_for_output;  // the caller's own open of MORVIK\ABC.TXT: for output, else input
  // Names of that same file that an open told of the held identity refuses, both ways.
  std::vector<std::string> same_file;
  // An open of that file not told of it, which meets the lock of the caller's own open.
  std::string locked_out;
  bool locked_out_for_output;
};

// The files of check_an_open_refuses_a_file_the_caller_holds.
inline void put_held_files(const PutFile& put) {
  put("morvik/abc.txt", "data");
  put("morvik/xyz.txt", "other");
}

// With put_held_files's files: an open told of the identities the caller holds refuses each
// name of a held file, for input and for output, and opens any other file, also one it
// creates, each with its own identity; nothing is written.
inline void check_an_open_refuses_a_file_the_caller_holds(FileSystem& files, const HeldFileCase& c,
                                                          const ReadFile& read) {
  auto open = [&](const std::string& name, bool for_output,
                  std::span<const FileIdentity> held = {}) {
    return for_output ? files.open_output(name, held) : files.open_input(name, held);
  };
  FsOpenResult data = open("C:\\MORVIK\\ABC.TXT", c.held_for_output);
  ASSERT_EQ(data.failure, FsFailure::none);
  ASSERT_TRUE(data.identity.has_value());
  EXPECT_EQ(data.identity, files.identity("C:\\MORVIK\\ABC.TXT"));
  const FileIdentity held[] = {*data.identity};
  for (const std::string& name : c.same_file) {
    EXPECT_EQ(files.identity(name), data.identity) << name;
    EXPECT_EQ(files.open_output(name, held).failure, FsFailure::held_here) << name;
    EXPECT_EQ(files.open_input(name, held).failure, FsFailure::held_here) << name;
  }
  EXPECT_EQ(open(c.locked_out, c.locked_out_for_output).failure, FsFailure::lock_violation);
  FsOpenResult other = files.open_output("C:\\MORVIK\\XYZ.TXT", held);
  ASSERT_EQ(other.failure, FsFailure::none);
  EXPECT_NE(other.identity, data.identity);
  FsOpenResult created = files.open_output("C:\\MORVIK\\NEW.CSV", held);
  ASSERT_EQ(created.failure, FsFailure::none);
  EXPECT_EQ(created.stage, FsOpenResult::Stage::open_created);
  EXPECT_EQ(created.identity, files.identity("C:\\MORVIK\\NEW.CSV"));
  for (int handle : {data.handle, other.handle, created.handle}) {
    EXPECT_EQ(files.close(handle), FsFailure::none);
  }
  EXPECT_EQ(read("morvik/abc.txt"), "data");
  EXPECT_EQ(read("morvik/xyz.txt"), "other");
}

}  // namespace morvik::testing
