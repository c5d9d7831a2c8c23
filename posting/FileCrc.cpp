#include "FileCrc.h"
