// Every text the plug-in prints or raises, by name. The command recognises the
// plug-in's messages by these names (a format's fixed parts), never by a copy.
#pragma once

namespace cellsift {

// The identifier of every raised error.
constexpr const char* kFormatErrorId = "Corvane:gridfetch:FormatError";

// Errors, raised under kFormatErrorId.
constexpr const char* kNoDataMessage =
    "File does not contain recognized Excel data.  Try saving as Excel 98.";
constexpr const char* kStreamTooLargeMessage =
    "File could not be read by cellsift.  The stream is 2 GB or larger.\n";
constexpr const char* kRecordIdUnreadableMessage =
    "File could not be read by cellsift.  Error reading record ID.\n";
constexpr const char* kInvalidRecordIdMessage = "File could not be read by cellsift.  Invalid record ID.\n";
constexpr const char* kRecordLengthUnreadableMessage =
    "File could not be read by cellsift.  Error reading record length.\n";
constexpr const char* kRecordLengthMessage =
    "File contains unexpected record length.  Try saving as Excel 98.\n";
constexpr const char* kSheetNotFoundFormat = "Requested sheet: '%s' not found.\n";  // the sheet name
constexpr const char* kSheetPlaceNotFoundFormat =  // the complete reading: the place, the sheets listed
    "Requested sheet: number %u not found; the sheet list holds %d.\n";
constexpr const char* kSheetAtGlobalsFormat =  // the complete reading: the place of a sheet listed at 0
    "Requested sheet: number %u lies at stream position 0, the workbook globals.\n";
constexpr const char* kTwoByteSheetNameMessage =
    "XLS File contains unicode text which is not yet supported.\n";
constexpr const char* kMulRkSizeFormat =  // the first column
    "Unknown record size for cells starting at column %d.  Try saving as Excel 98.\n";
constexpr const char* kMulRkSpanFormat =  // the first column
    "Error reading record for cells starting at column %d.  Try saving as Excel 98.\n";
constexpr const char* kEncryptedMessage =  // the complete reading
    "File could not be read by cellsift.  The workbook is encrypted.\n";
constexpr const char* kReadErrorFormat = "Unknown error reading from file (%d).\n";  // the field's site code

// Notes on the host's console.
constexpr const char* kUsageNote = "usage: [numericData, stringData] = cellsift(biffvector [,'sheetName'])\n";
constexpr const char* kTooManyRecordsNote = "Exiting with too many records found.\n";
constexpr const char* kTwoByteTextNote = "Skipping Unicode formatted string.\n";
constexpr const char* kLongLabelNote = "Truncating long label.\n";
constexpr const char* kStringHeaderNoteFormat =  // site, the flags, the bytes left in the record
    "XLS File contains unrecognized string header - skipping remaining text - (%d:0x%x %d).\n";
constexpr const char* kRunsNoteFormat = "Skipping %d formatting runs.\n";                // the run count
constexpr const char* kExtendedNoteFormat = "Skipping %d bytes of extended strings.\n";  // the byte count

}  // namespace cellsift
