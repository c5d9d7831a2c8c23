#include "PartBody.h"
