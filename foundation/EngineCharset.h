#pragma once

namespace tolvane {

// Codes of the charset that engine strings are held in.
enum : int {
    CHARSET_SHIFT_JIS = 0,
    CHARSET_EUC_JP = 1,
    CHARSET_UTF8 = 2,
};

// The process-wide engine charset. Start-up sets it before any other thread
// runs; objects copy it when they are made, so a later change only affects
// objects made afterwards.
int getEngineCharset();
void setEngineCharset(int charset);

} // namespace tolvane
