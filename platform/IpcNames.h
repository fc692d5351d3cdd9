#pragma once

#include <string>

struct stat;

// Names and ownership rules shared by the named inter-process objects.
namespace tolvane {

// Directory where the system keeps named shared memory and semaphores.
inline constexpr const char* IPC_OBJECT_DIRECTORY = "/dev/shm/";

// The POSIX name of an object ("/" + name), or "" when the name cannot name
// one: empty, containing '/' or NUL, or too long for the semaphore file
// ("sem." + name) to fit in a directory entry.
std::string ipcObjectName(const std::string& name);

// Whether an object found under a name may be trusted: a regular file (not
// a symlink) owned by this process's effective user, with no access at all
// for group or others, since other local users could otherwise read or
// forge what goes through it.
bool isOwnerOnly(const struct stat& st);

} // namespace tolvane
