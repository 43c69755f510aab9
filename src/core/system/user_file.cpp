/*
 * Platform-independent parts of the user-file helpers: finding a free numbered name through
 * CreateNewUserFile, and the Czech text for each fault.
 */
#include "system/user_file.h"

namespace rk50 {

std::string CreateNumberedUserFile(const std::string& stem, const std::string& bytes) {
    for (int n = 1; n <= 100; ++n) {
        // n = 1 gives stem.txt, n = 2 gives stem-2.txt, and so on up to stem-100.txt. Any fault,
        // not only a taken name, moves on to the next number.
        const std::string path = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".txt";
        if (CreateNewUserFile(path, bytes) == UserFileFault::None)
            return path;
    }
    return {};
}

const char* UserFileFaultText(UserFileFault fault) {
    switch (fault) {
    case UserFileFault::None:
        return "v pořádku";
    case UserFileFault::Missing:
        return "soubor neexistuje";
    case UserFileFault::NotRegular:
        return "není to obyčejný soubor";
    case UserFileFault::TooLarge:
        return "soubor je příliš velký";
    case UserFileFault::CannotOpen:
        return "soubor nelze otevřít nebo vytvořit";
    case UserFileFault::CannotWrite:
        return "soubor nelze zapsat";
    case UserFileFault::DiskFull:
        return "disk je plný";
    }
    return "soubor nelze použít";
}

} // namespace rk50
