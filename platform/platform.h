// The operations through which the core (driver, formats, decoders, member output, paths)
// reaches the system. platform/win32 implements them with the Win32 API; platform/host with
// POSIX calls, mapping Windows paths onto the Linux file system as drive Z: is mapped onto /.
//
// All texts are zero-terminated Windows-1252 (or, where said, OEM) bytes. Results follow the
// core's convention: 1 for success, 0 for failure, unless stated otherwise.
#pragma once
#include <stdint.h>

typedef void* SysFile;  // an open file; 0 is "none"

constexpr int kPathCapacity = 260;  // bytes of a path buffer, terminator included

// Seek origins, counted as the Win32 FILE_BEGIN, FILE_CURRENT, FILE_END.
constexpr int kSeekBegin = 0;
constexpr int kSeekCurrent = 1;
constexpr int kSeekEnd = 2;

// File attribute bits with their Win32 values.
constexpr uint32_t kAttributeReadOnly = 0x01;
constexpr uint32_t kAttributeHidden = 0x02;
constexpr uint32_t kAttributeSystem = 0x04;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeArchive = 0x20;
constexpr uint32_t kAttributeNormal = 0x80;
constexpr uint32_t kNoAttributes = 0xFFFFFFFFu;  // sysGetAttributes: no such file

// Message boxes: styles and answers with the Win32 values.
constexpr unsigned kBoxYesNo = 0x04;
constexpr unsigned kBoxYesNoCancel = 0x03;
constexpr unsigned kBoxIconQuestion = 0x20;
constexpr unsigned kBoxIconError = 0x10;
constexpr int kAnswerOk = 1;
constexpr int kAnswerCancel = 2;
constexpr int kAnswerYes = 6;
constexpr int kAnswerNo = 7;

// Own module and archive input.
int sysModulePath(char* path, int capacity);                  // length written, 0 on failure
SysFile sysOpenForReading(const char* path);                  // shared for reading, existing file
int32_t sysFileSize(SysFile file);                            // -1 on failure
int sysReadExactly(SysFile file, void* data, int32_t count);  // 1 only if all count bytes came
int sysSeek(SysFile file, int32_t distance, int origin);      // kSeekBegin or kSeekCurrent
int sysCloseFile(SysFile file);

// Output files: for writing, not shared. Dispositions with their Win32 values.
constexpr int kCreateNew = 1;     // fails where anything exists at path
constexpr int kCreateAlways = 2;  // replaces a file
SysFile sysCreateOutput(const char* path, int disposition = kCreateAlways);
int sysWriteAll(SysFile file, const void* data, int32_t count);  // 1 only if all were written
int sysDeleteFile(const char* path);
uint32_t sysGetAttributes(const char* path);  // kNoAttributes if it does not exist
int sysSetAttributes(const char* path, uint32_t attributes);
// Sets the last-write time from a local MS-DOS date and time.
int sysSetFileTimeDos(SysFile file, uint16_t dosDate, uint16_t dosTime);
// Converts seconds since 1970-01-01 UTC to a local MS-DOS date and time; 0 outside its range.
int sysUnixTimeToDos(uint32_t unixTime, uint16_t* dosDate, uint16_t* dosTime);

// Directories and drives.
int sysGetCurrentDirectory(char* path, int capacity);  // length, or the needed size if larger
int sysSetCurrentDirectory(const char* path);
int sysCreateDirectory(const char* path);
// The full path of text against the current directory: its length, the needed size (>= capacity)
// without filling path if it does not fit, or 0 on failure.
int sysFullPath(const char* text, char* path, int capacity);
int sysDiskFree(uint32_t* sectorsPerCluster, uint32_t* bytesPerSector, uint32_t* freeClusters);

// Text.
void sysOemToAnsi(char* text, int32_t length);  // in place
int sysEqualIgnoringCase(const char* a, const char* b);

// Whether 32-bit code may use the 128-bit integer lanes of SSE2: the processor has them and the
// system saves the vector registers across task switches. 0 or 1.
int sysVectorUnit();

// How far the CRCs may fold with carry-less multiplies: the processor must have the
// instructions and the system must save the vector registers they use across task switches.
constexpr int kFoldByTable = 0;  // neither: table lookups only
constexpr int kFoldLanes = 1;    // PCLMULQDQ on 128-bit SSE2 registers
constexpr int kFoldWide = 2;     // also VPCLMULQDQ on 256-bit AVX2 registers (used by 64-bit code only)
int sysCrcFolding();

// Memory: fixed blocks; 0 if none.
void* sysAllocate(int32_t size);
void sysRelease(void* block);

// User interface. Message boxes are owned by the dialog shown at the time.
int sysMessageBox(const char* text, const char* caption, unsigned style);  // the answer
void sysShowProgressDialog();                                              // replaces the destination dialog
void sysShowMemberPath(const char* path);                       // status line of the progress dialog
constexpr int kProgressScale = 1000;                            // the full bar
void sysSetProgressPosition(int position);                      // 0 to kProgressScale
uint32_t sysTickCount();                                        // milliseconds, wrapping, for pacing the bar
void sysDispatchPendingMessages();                              // returns when none is pending
void sysStartProgram(const char* path, const char* directory);  // "open", empty parameters
