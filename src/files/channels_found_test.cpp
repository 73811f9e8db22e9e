// Faults the fuzz targets found in the channels, kept as regression tests. They show under the
// sanitizer build, which stops at undefined behaviour.
#include <gtest/gtest.h>

#include <string_view>

#include "files/channels.h"
#include "support/memory_file_system.h"

namespace morvik {
namespace {

// The empty rest of a kept line is a text without data; writing it passed a null pointer to
// memcpy.
TEST(ChannelsFound, AnEmptyTextWithoutDataWritesNothing) {
  RunControl control;
  MemoryFileSystem fs;
  Channels channels(fs, fs, control);
  channels.open("OUT.CSV", 2, -1, ChannelMode::output);
  channels.write_text(2, std::string_view());
  channels.write_text(2, "AB");
  channels.write_text(2, std::string_view());
  channels.close(2);
  EXPECT_EQ(fs.contents("C:\\OUT.CSV"), "AB");
}

}  // namespace
}  // namespace morvik
