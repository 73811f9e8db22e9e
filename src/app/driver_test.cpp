// The driver on its own, with a scripted dialogue in place of the setting prompts: where each
// dialogue stage stands in the console's lines, which setting it is handed, what its answer
// changes in the conversions, and the stages a failure leaves out.
#include "app/driver.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/sample_runs.h"
#include "runtime/run_control.h"
#include "support/console_fakes.h"
#include "support/memory_file_system.h"
#include "support/run_error_matchers.h"

namespace morvik::testing {
namespace {

using sample::dated_lines;
using sample::rewritten_lines;

// Number prompts that answer the given values in turn (nullopt: the setting kept, as Enter
// alone keeps it) and write nothing; each stage notes what the console showed when it came,
// and the setting it was handed.
class ScriptedDialogue : public Dialogue {
 public:
  ScriptedDialogue(const RecordingSink& output, std::vector<std::optional<float>> answers)
      : output_(output), answers_(std::move(answers)) {}

  void number_prompt(float& setting) override {
    prompts.push_back({output_.text, setting});
    if (next_ >= answers_.size()) throw std::logic_error("more prompts than answers");
    if (answers_[next_]) setting = *answers_[next_];
    ++next_;
  }
  void closing_pause() override { pauses.push_back(output_.text); }

  struct Prompt {
    std::string shown;  // the console's output so far
    float setting;      // the value it was handed
  };
  std::vector<Prompt> prompts;
  std::vector<std::string> pauses;  // the console's output at each closing pause

 private:
  const RecordingSink& output_;
  std::vector<std::optional<float>> answers_;
  std::size_t next_ = 0;
};

// The files, the console and the control of one driver run on redirected output.
struct DriverRun {
  MemoryFileSystem files;
  RecordingSink output;
  Console console{nullptr, &output};
  RunControl control;
  Channels channels{files, files, control};
};

const std::string kDriverLines =
    " ABC\r\n"
    " XYZ\r\n"
    "\r\n"
    " FINISHED\r\n"
    "\r\n";

struct AnswerCase {
  const char* name;
  std::optional<float> date_format, maximum_days;
  std::string abc, xyz;  // the result files
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class DialogueAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(DialogueAnswers, StandInTheirLinesAndSetTheConversions) {
  const AnswerCase& c = GetParam();
  DriverRun run;
  run.files.set_file("C:\\FLIST.DAT", "ABC\r\nXYZ\r\n");
  run.files.set_file("C:\\MORVIK\\ABC.TXT", dated_lines(1, 1000));
  run.files.set_file("C:\\MORVIK\\XYZ.TXT", dated_lines(1, 10));
  ScriptedDialogue dialogue(run.output, {c.date_format, c.maximum_days});

  run_driver(run.console, run.channels, dialogue, run.control, 1);
  run.console.flush();

  // Each prompt comes right after its text, with its own default, and leaves the cursor where
  // the driver's empty line then ends the prompt's line; the closing pause comes once, after the
  // finish, and nothing follows it.
  ASSERT_EQ(dialogue.prompts.size(), 2u);
  EXPECT_EQ(dialogue.prompts[0].shown, sample::kBanner + " ENTER CHOICE");
  EXPECT_EQ(dialogue.prompts[0].setting, 2.0f);
  EXPECT_EQ(dialogue.prompts[1].shown,
            sample::kBanner + " ENTER CHOICE\r\n MAXIMUM DAYS IN OUTPUT FILE");
  EXPECT_EQ(dialogue.prompts[1].setting, 600.0f);
  const std::string whole =
      sample::kBanner + " ENTER CHOICE\r\n MAXIMUM DAYS IN OUTPUT FILE\r\n" + kDriverLines;
  ASSERT_EQ(dialogue.pauses.size(), 1u);
  EXPECT_EQ(dialogue.pauses[0], whole);
  EXPECT_EQ(run.output.text, whole);

  EXPECT_EQ(run.files.contents("C:\\MORVIK\\ABC.CSV"), c.abc);
  EXPECT_EQ(run.files.contents("C:\\MORVIK\\XYZ.CSV"), c.xyz);
  EXPECT_EQ(run.files.open_handle_count(), 0u) << "a file was left open";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DialogueAnswers,
    ::testing::Values(
        // Stages that keep both settings give the conversions of Enter alone.
        AnswerCase{"BothKept", {}, {}, rewritten_lines(401, 600), rewritten_lines(1, 10)},
        AnswerCase{"DatesKeptAndFiveDays", 1.0f, 5.0f, dated_lines(996, 5, "\r\n"),
                   dated_lines(6, 5, "\r\n")},
        // The second setting alone: the dates are still rewritten.
        AnswerCase{"OnlyTheDays", {}, 3.0f, rewritten_lines(998, 3), rewritten_lines(8, 3)},
        // The first alone: 600 days still, so the short file is kept whole.
        AnswerCase{"OnlyTheDateFormat",
                   1.0f,
                   {},
                   dated_lines(401, 600, "\r\n"),
                   dated_lines(1, 10, "\r\n")},
        // Any value but 1 rewrites; a fractional number of days keeps its whole part.
        AnswerCase{"OtherFormatAndFractionalDays", 7.0f, 2.5f, rewritten_lines(999, 2),
                   rewritten_lines(9, 2)}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
  const char* name;
  std::string list;  // FLIST.DAT; none when empty
  ErrorNumber error;
  std::string shown_after_the_prompts;  // the console's lines from the prompts on
  std::optional<std::string> abc;       // MORVIK\ABC.CSV afterwards
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class DriverFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DriverFailures, EndTheDriverAfterTheStagesBeforeThem) {
  const FailureCase& c = GetParam();
  DriverRun run;
  if (!c.list.empty()) run.files.set_file("C:\\FLIST.DAT", c.list);
  run.files.set_file("C:\\MORVIK\\ABC.TXT", dated_lines(1, 10));
  ScriptedDialogue dialogue(run.output, {std::nullopt, std::nullopt});

  const std::optional<ErrorNumber> error =
      error_of([&] { run_driver(run.console, run.channels, dialogue, run.control, 1); });
  run.console.flush();
  run.channels.close_all();

  EXPECT_EQ(error, c.error);
  // Both prompts come before the list is looked at; the closing pause never comes.
  EXPECT_EQ(dialogue.prompts.size(), 2u);
  EXPECT_TRUE(dialogue.pauses.empty());
  EXPECT_EQ(run.output.text, sample::kBanner + " ENTER CHOICE\r\n MAXIMUM DAYS IN OUTPUT FILE\r\n" +
                                 c.shown_after_the_prompts);
  const std::optional<std::string> abc =
      run.files.exists("C:\\MORVIK\\ABC.CSV")
          ? std::optional(run.files.contents("C:\\MORVIK\\ABC.CSV"))
          : std::nullopt;
  EXPECT_EQ(abc, c.abc);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverFailures,
    ::testing::Values(
        FailureCase{"MissingList", "", ErrorNumber::file_not_found, "", std::nullopt},
        // The list is read before its end is tested: an empty one fails in the first read.
        FailureCase{"ListOfBlanks", "  ", ErrorNumber::input_past_end_of_file, "", std::nullopt},
        // The failing name is the last one shown; the result before it is whole.
        FailureCase{"MissingSecondDataFile", "ABC\r\nNONE\r\n", ErrorNumber::file_not_found,
                    " ABC\r\n NONE\r\n", rewritten_lines(1, 10)},
        FailureCase{"EmptyNameAfterTheLast", "ABC\r\n\r\n", ErrorNumber::bad_file_name,
                    " ABC\r\n \r\n", rewritten_lines(1, 10)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvik::testing
