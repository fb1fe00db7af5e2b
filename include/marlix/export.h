/* What the library exports: everything in the public headers marked MARLIX_API. The library is
 * built with hidden visibility, so nothing else of it is reachable from outside. On Windows the
 * DLL exports only the four entry points of an in-process server, named in its .def file; the
 * C++ interface is for programs linked with the component's static library. */
#ifndef MARLIX_EXPORT_H
#define MARLIX_EXPORT_H

#if defined(_WIN32)
#define MARLIX_API
#else
#define MARLIX_API __attribute__((visibility("default")))
#endif

/* The component's name: its library, its product name in the version record and the type library's
 * description, and the source of the reports it makes itself (the name alone, or followed by ":"
 * and a member's name). */
#define MARLIX_COMPONENT_NAME "ZadorizadEDAZ"

#endif /* MARLIX_EXPORT_H */
