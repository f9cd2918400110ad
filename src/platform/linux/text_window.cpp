#include "platform/text_window.h"
