// Record IDs of the BIFF stream that the walk looks at.
#pragma once

#include <cstdint>

namespace cellsift {

constexpr uint16_t kRecordFormulaBiff2 = 0x0006;  // FORMULA (BIFF2)
constexpr uint16_t kRecordBofBiff2 = 0x0009;      // BOF (BIFF2)
constexpr uint16_t kRecordEof = 0x000A;           // EOF
constexpr uint16_t kRecordContinue = 0x003C;      // CONTINUE (read only inside the SST)
constexpr uint16_t kRecordBoundSheet = 0x0085;    // BOUNDSHEET
constexpr uint16_t kRecordMulRk = 0x00BD;         // MULRK
constexpr uint16_t kRecordSst = 0x00FC;           // SST
constexpr uint16_t kRecordLabelSst = 0x00FD;      // LABELSST
constexpr uint16_t kRecordNumber = 0x0203;        // NUMBER
constexpr uint16_t kRecordLabel = 0x0204;         // LABEL
constexpr uint16_t kRecordFormulaBiff3 = 0x0206;  // FORMULA (BIFF3)
constexpr uint16_t kRecordBofBiff3 = 0x0209;      // BOF (BIFF3)
constexpr uint16_t kRecordRk = 0x027E;            // RK
constexpr uint16_t kRecordFormulaBiff4 = 0x0406;  // FORMULA (BIFF4 and later)
constexpr uint16_t kRecordBofBiff4 = 0x0409;      // BOF (BIFF4)
constexpr uint16_t kRecordBofBiff5 = 0x0809;      // BOF (BIFF5 to BIFF8)
constexpr uint16_t kRecordBegin = 0x1033;         // BEGIN
constexpr uint16_t kRecordEnd = 0x1034;           // END

constexpr uint16_t kMaxBodyLength = 8225;  // longest body a record header may declare

}  // namespace cellsift
