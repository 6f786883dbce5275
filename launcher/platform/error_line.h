// The launcher's lines on standard error, written by one writer on every
// system: the children's lines and the message box's alike.
//
//   writeErrorLine  writes the pieces one after the other as one line (the
//                   caller ends it with "\n"), at once and whole where the
//                   system allows. Never ends the launcher: a standard error
//                   whose reader has gone is not a reason to stop (POSIX:
//                   no SIGPIPE). Writes nothing when the launcher was started
//                   without a standard error, since descriptor 2 may then be
//                   something the launcher opened itself. Allocates nothing.
#pragma once
#include <cstddef>
#include <initializer_list>

void writeErrorLine(std::initializer_list<const char*> pieces) noexcept;
void writeErrorLine(const char* text, size_t length) noexcept;
