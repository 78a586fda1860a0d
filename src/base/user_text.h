// Every text the local user or the viewer reads, in one place (all of it is
// Korean). Log lines that end in a space are followed by an address.
// Window texts that depend on values are the functions at the end.
#pragma once

#include <string>
#include <string_view>

namespace host {

// The program's name: window and balloon title.
inline constexpr std::string_view programTitleText = "Velmora원격지원";

// Notes and information for the viewer.
inline constexpr std::string_view blackScreenText =
    "호스트 PC 화면이 검정색으로 캡처됩니다. 잠금 화면, 절전/모니터 꺼짐, UAC(권한 상승) 창, 원격 데스크톱 연결 끊김 상태인지 확인하세요.";
inline constexpr std::string_view sasSentText =
    "Ctrl+Alt+Del을 보냈습니다. (반응이 없으면 호스트가 해당 권한 조건을 충족하지 못한 것입니다)";
inline constexpr std::string_view taskManagerText =
    "Windows 정책상 Ctrl+Alt+Del을 직접 보낼 수 없어 작업 관리자를 열었습니다.";

// Activity and debug log lines.
inline constexpr std::string_view connectedText = "서버에 연결됨";
inline constexpr std::string_view disconnectedText = "연결 끊김: ";
inline constexpr std::string_view requestText = "접속 요청 ";
inline constexpr std::string_view requestCancelledText = "접속 요청 취소";
inline constexpr std::string_view allowedText = "접속 허용 ";
inline constexpr std::string_view refusedText = "접속 거절 ";
inline constexpr std::string_view viewingStartText = "접속 시작 ";
inline constexpr std::string_view viewingEndText = "접속 종료 ";
inline constexpr std::string_view restartAsAdminText = "관리자 권한으로 다시 시작";

// Tray balloons and the status line.
inline constexpr std::string_view viewerAttachedText = "원격 접속이 시작되었습니다.";
inline constexpr std::string_view notConnectedText = "서버에 연결되어 있지 않습니다";
inline constexpr std::string_view requestedSuffixText = " 에서 접속을 요청했습니다";  // after the address
inline constexpr std::string_view stillRunningText =
    "트레이에서 계속 실행 중입니다. 종료하려면 트레이 아이콘을 우클릭하세요.";

// "화질 <index + 1>/<levels>", with " (자동)" in automatic mode.
[[nodiscard]] std::string qualityText(int index, int levels, bool automatic);

}  // namespace host
