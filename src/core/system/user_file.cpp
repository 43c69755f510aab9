#include "system/user_file.h"

namespace rk50 {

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
    }
    return "soubor nelze použít";
}

} // namespace rk50
