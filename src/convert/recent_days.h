// The recent-days extraction: one data file into its result file, keeping the last complete
// lines (as many as the maximum-days setting says), unchanged when the date-format setting is
// 1 and with the date rewritten as MM/DD/YYYY otherwise. The break test of control runs between
// its steps.
#pragma once

#include <string>

#include "files/channels.h"
#include "runtime/run_control.h"

namespace morvik {

void recent_days_extraction(Channels& channels, RunControl& control, const std::string& data_path,
                            const std::string& result_path, float date_format_setting,
                            float maximum_days_setting);

}  // namespace morvik
