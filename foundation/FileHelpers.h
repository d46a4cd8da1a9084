// The file operations and path texts the downloading job, the list and the
// shell need. Paths are full paths with "/" as the separator; every helper
// returns 1 for success and 0 for failure unless it returns a text or a size.
// Sizes are 32-bit like every download size of the system.
#pragma once

#include <cstdint>
#include <string>

#include "platform/File.h"

// Creates a new empty file (fails when the name exists); its last-write time is now.
int CreateEmptyFile(const std::string& path);
// Sets the last-write time of an existing file to now.
int TouchFile(const std::string& path);
// Sets the end of an existing file at length (grows with zeros or cuts).
int SetFileLength(const std::string& path, uint64_t length);
// Creates the file, or empties an existing one, and sets its end at length.
int CreateSizedFile(const std::string& path, uint64_t length);
// The size in bytes of a regular file; 0 when it cannot be read.
uint64_t FileLength(const std::string& path);
// The bytes an unprivileged user may still write on the file system that
// holds path (the nearest existing folder of it); 1 on success.
int FreeSpaceOf(const std::string& path, uint64_t* bytes);
// Moves or renames a file or folder; fails when the target name exists (never replaces).
int RenameFile(const std::string& from, const std::string& to);
// Deletes a file.
int DeleteFile(const std::string& path);
// Overwrites the whole file with zero bytes in place (1024 bytes at a time, then
// the rest), flushes that to the disk and deletes the file. Fails when the file
// cannot be opened for writing (nothing is deleted then) or is a symbolic link
// (its target is never overwritten); when an overwrite fails the file is still
// deleted but the result is 0.
int ShredFile(const std::string& path);
// 1 when the exact name exists (file, folder or link).
int FileExists(const std::string& path);
// Creates the folder and every missing parent. A trailing "/" is ignored; an
// existing folder gives 1 and does nothing; an empty path gives 0.
int MakeFolder(const std::string& path);

// The text before the last "/" (empty when there is none).
std::string FolderPart(const std::string& path);
// The text after the last "/" (the whole path when there is none).
std::string NamePart(const std::string& path);
// Trims blanks at both ends, then sets name to the text after the last "/" and
// folder to the text before it followed by "/" ("/" alone when the path has no
// "/"). A path that is empty or ends in "/" names no file: 0, outputs unchanged.
int SplitPath(const std::string& path, std::string& folder, std::string& name);
// Trims both; folder + name when folder ends in "/", else folder + "/" + name.
std::string JoinPath(const std::string& folder, const std::string& name);

// Maps a whole regular file read-only or read-write into memory (see
// platform::MappedFile for the view and size); Unmap releases it.
int MapFileForRead(const std::string& path, platform::MappedFile& mapping);
int MapFileForWrite(const std::string& path, platform::MappedFile& mapping);
void Unmap(platform::MappedFile& mapping);
