#pragma once
// Error texts of the image conversions. Codec failures carry the codec's
// own message instead.

namespace clipfmt::errors {

inline constexpr const char* kDIBTooShort = "DIB가 너무 짧습니다";
inline constexpr const char* kDIBHeader = "지원하지 않는 DIB 헤더";
inline constexpr const char* kDIBSize = "DIB 크기가 올바르지 않습니다";
inline constexpr const char* kDIBBitCount = "24/32비트 DIB만 지원합니다";
inline constexpr const char* kDIBCompressed = "압축된 DIB는 지원하지 않습니다";
inline constexpr const char* kDIBMask = "지원하지 않는 색상 마스크";
inline constexpr const char* kDIBShortData = "DIB 데이터가 모자랍니다";
inline constexpr const char* kPNGSize = "이미지 크기가 올바르지 않습니다";

}  // namespace clipfmt::errors
