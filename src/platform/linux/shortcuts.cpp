#include "platform/shortcuts.h"
