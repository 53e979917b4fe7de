#pragma once
// The sample task's folders, made together with a new database so that a first analysis and
// sync of the sample task show what the program does: Folder1 holds one small example file,
// Folder2 is empty.
//
//   CreateSampleFolders(SampleFolder1(), SampleFolder2());
//   // <data folder>/Test1/示例文件.md, <data folder>/Test1-copy/

#include <string>

// The example file's name and text.
inline constexpr const char* SAMPLE_FILE_NAME = "示例文件.md";
extern const char* const SAMPLE_FILE_TEXT;

// Makes each folder that does not exist yet, and the example file in the first one when it was
// made here. A folder that is there already (left by an earlier database) is left as it is,
// with everything in it. Failures are not reported: the sample task then meets a missing
// folder as any task would.
void CreateSampleFolders(const std::string& sourceFolder, const std::string& targetFolder);
