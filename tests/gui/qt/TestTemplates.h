// Dialog templates of our own for the Qt front end's tests and its
// demonstration program.
#pragma once

namespace vftest {

// Test templates, registered once.
constexpr int kPageA = 9101;     // static texts, a push button 9001
constexpr int kPageB = 9102;     // edit 1001 + spin 1002, radios 1007/1008, group box
constexpr int kPageC = 9103;     // the read-only output box 1003, status 1006
constexpr int kPageWide = 9104;  // a larger page
constexpr int kIdButton = 9001;
constexpr int kAboutBox = 9100;  // an About box: icon, texts, OK
void RegisterTestTemplates();

}  // namespace vftest
