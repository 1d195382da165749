#ifndef FILEATTRIBUTES_H
#define FILEATTRIBUTES_H

#include <QByteArray>

#include <sys/stat.h>

// Gives a new file what the older file that it is to replace carries
// besides its bytes, in this order: the owner and group, as far as the
// process may set them; the extended attributes, as cp -a (or
// --preserve=xattr) copies them; then the access ACL with the mode, which
// replaces whatever the new file inherited from its folder. Attributes of a
// kind that the process may not set are left out, as cp -a leaves them out.
// False when the ACL, or an attribute that could be set, was not carried
// over: the new file must never be open to someone whom the older file kept
// out. `path` only names the files in the libraries' own messages, which are
// not shown.
bool copyFileAttributes(int olderFile, const struct stat &older, int newFile, const QByteArray &path);

#endif // FILEATTRIBUTES_H
