#include "console/error_text.h"

#include "console/screen.h"
#include "text/error_text.h"

void ShowError(int16_t code) {
    PutText(ErrorText(code));
    PutLine();
}
