// Built and run when the build is configured: exits 0 when this Qt reads and writes
// Windows-1251, which it takes from ICU.
#include "textfiles/Ansi.h"

int main()
{
    return textfiles::Ansi::available() ? 0 : 1;
}
