#pragma once

#include "Account.h"
#include "ArticlePoster.h"

// Who the account's articles are from.
ArticlePoster PosterOf(const Account &account);
