#pragma once

#include <QChar>

// The newsgroups of a post as the window's field and quillet-post's --groups
// hold them: names joined by "," without spaces, copied unchanged into the
// Newsgroups header. Both the newsgroup dialog and quillet-post keep a post
// to at most MaxChosenGroups names; massive crossposting is not supported.
inline constexpr int MaxChosenGroups = 10;
inline constexpr QChar NewsgroupSeparator = u',';
