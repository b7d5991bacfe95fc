#pragma once
// A table file in memory: its name and its rows, loaded and saved whole.

#include "CsvFormat.h"

#include <string>
#include <system_error>
#include <vector>

namespace Zov::File1 {

class CsvFile {
public:
    enum class LoadResult { Loaded, CannotOpen, ReadFailed };

    explicit CsvFile(std::u16string name) : name_(std::move(name)) {}

    // Replaces the rows by the file's rows; on failure the rows are left empty.
    LoadResult Load();
    // Writes every row to the file of this name, replacing it as a whole: a reader sees the old
    // or the new table, and a failed save leaves the old file.
    std::error_code Save() const;

    const std::u16string& Name() const { return name_; }
    void SetName(std::u16string name) { name_ = std::move(name); }
    std::vector<CsvRow>& Rows() { return rows_; }
    const std::vector<CsvRow>& Rows() const { return rows_; }

private:
    std::u16string name_;
    std::vector<CsvRow> rows_;
};

}  // namespace Zov::File1
