#include "console/error_text.h"

#include "console/screen.h"
#include "text/error_text.h"

void ShowError(Screen& screen, int16_t code) {
    screen.PutText(ErrorText(code));
    screen.PutLine();
}
