/*
 * Builds an ArticlePoster from the account's name, email, reply address and organization.
 */
#include "AccountPoster.h"

ArticlePoster PosterOf(const Account &account)
{
    return {account.Name, account.Email, account.Reply, account.Organization};
}
