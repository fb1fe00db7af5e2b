/* What the library exports: everything in the public headers marked MARLIX_API. The library is
 * built with hidden visibility, so nothing else of it is reachable from outside. */
#ifndef MARLIX_EXPORT_H
#define MARLIX_EXPORT_H

#define MARLIX_API __attribute__((visibility("default")))

#endif /* MARLIX_EXPORT_H */
