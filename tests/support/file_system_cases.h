// The cases that every real file system (the Linux one and the Windows one) must pass, in one
// place for both tests: missing folders and things in the way, reading to the end and seeking
// back, and output that keeps the old content until the first write. Each test gives the file
// system on its scratch folder and the ways to put files there and read them back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/file_system_checks.h"

namespace morvik::testing {

// Puts a file (name below the scratch folder, folders made on the way) with these bytes.
using PutFile = std::function<void(const std::string& name, const std::string& bytes)>;
// The bytes of a file below the scratch folder, as the disk holds them.
using ReadFile = std::function<std::string(const std::string& name)>;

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
// empties it, a cut back keeps its first bytes; a missing one is created with the full path's spelling (MORVIK\NEW.CSV in the
// folder morvik). The disk is read with the handle closed, as a lock may keep others out.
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

}  // namespace morvik::testing
