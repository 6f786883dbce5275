// The command line of a child: how it is built and how it splits into arguments.
#include "launcher/children/children.h"

std::string buildCommandLine(const char* file, const char* parameters) {
    std::string name = file ? file : "";
    std::string line = (!name.empty() && name[0] == '"') ? name : "\"" + name + "\"";
    if (parameters && parameters[0] != '\0') {
        line += ' ';
        line += parameters;
    }
    return line;
}

// The Microsoft C runtime's rules for a program's own command line, in the
// form its runtimes have used since 2008 (Visual C++ 2008 and the Universal
// CRT), which is what the children were built against:
//
//  * The program name ends at the first space or tab outside double quotes;
//    every double quote toggles quoting and is
//    removed; backslashes are plain characters. A line that starts with a
//    space therefore has an empty program name.
//  * The other arguments are separated by runs of spaces and tabs outside
//    quotes. Inside an argument:
//      2n backslashes and a quote   -> n backslashes; the quote toggles quoting
//      2n+1 backslashes and a quote -> n backslashes and a literal quote
//      backslashes before anything else are literal
//      "" while quoting             -> one literal quote, quoting goes on
//    (the runtimes before 2008 left quoting after such a pair).
//  * An unterminated quote runs to the end of the line; "" alone is an empty
//    argument.
//
// The line ends at its end or at the first zero byte, whichever comes first,
// as it would for a C string; nothing beyond it is read.
std::vector<std::string> splitCommandLine(const std::string& commandLine) {
    const char* p = commandLine.c_str();  // zero-terminated; stops at an embedded zero too
    std::vector<std::string> args;

    std::string name;
    bool quoting = false;
    for (; *p != '\0'; ++p) {
        if (*p == '"') {
            quoting = !quoting;
        } else if (!quoting && (*p == ' ' || *p == '\t')) {
            break;  // the separators are skipped below
        } else {
            name += *p;
        }
    }
    args.push_back(name);

    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '\0') break;

        std::string arg;
        quoting = false;
        for (;;) {
            size_t backslashes = 0;
            while (*p == '\\') {
                ++p;
                ++backslashes;
            }
            bool literal = true;  // whether the character at p is part of the argument
            if (*p == '"') {
                if (backslashes % 2 == 0) {
                    if (quoting && p[1] == '"') {
                        ++p;  // a doubled quote inside quotes: the second one is kept
                    } else {
                        literal = false;
                        quoting = !quoting;
                    }
                }
                backslashes /= 2;
            }
            arg.append(backslashes, '\\');
            if (*p == '\0' || (!quoting && (*p == ' ' || *p == '\t'))) break;
            if (literal) arg += *p;
            ++p;
        }
        args.push_back(arg);
    }
    return args;
}
