/* libvexa build options. */
#ifndef LIBVEXA_CONF_H
#define LIBVEXA_CONF_H

/* Symbols of the C API are the only ones the shared library exports. */
#if defined(VEXA_BUILDING_LIBRARY) && defined(__GNUC__)
#define VEXA_EXPORT __attribute__((visibility("default")))
#else
#define VEXA_EXPORT
#endif

/* Version of the engine these headers describe. */
#define VEXA_VERSION_TEXT "1.0.2"
#define VEXA_VERSION_SO 1
#define VEXA_VERSION_DLL 1
#define VEXA_VERSION_MAJOR 1
#define VEXA_VERSION_MINOR 0
#define VEXA_VERSION_RELEASE 2

#endif
