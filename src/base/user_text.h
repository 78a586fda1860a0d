// Every text the local user or the viewer reads, in one place (all of it is
// Korean). Log lines that end in a space are followed by an address.
// Window texts that depend on values are the functions at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/conn_state.h"

namespace host {

// The program's name: window and balloon title.
inline constexpr std::string_view programTitleText = "Velmora원격지원";

// Notes and information for the viewer.
inline constexpr std::string_view blackScreenText =
    "호스트 PC 화면이 검정색으로 캡처됩니다. 잠금 화면, 절전/모니터 꺼짐, UAC(권한 상승) 창, 원격 데스크톱 연결 끊김 "
    "상태인지 확인하세요.";
inline constexpr std::string_view sasSentText =
    "Ctrl+Alt+Del을 보냈습니다. (반응이 없으면 호스트가 해당 권한 조건을 충족하지 못한 것입니다)";
inline constexpr std::string_view taskManagerText =
    "Windows 정책상 Ctrl+Alt+Del을 직접 보낼 수 없어 작업 관리자를 열었습니다.";
inline constexpr std::string_view imageNotSetText = "이미지를 클립보드에 올리지 못했습니다";

// Activity and debug log lines.
inline constexpr std::string_view connectedText = "서버에 연결됨";
inline constexpr std::string_view disconnectedText = "연결 끊김: ";
inline constexpr std::string_view idRefusedText =
    "서버가 이 ID의 등록을 거절했습니다. 다른 곳에서 같은 ID를 사용 중입니다. 잠시 후 다시 시도합니다.";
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

// File transfers: the status line and the activity log (each followed by
// the file's name), the viewer's note when a file cannot be saved
// (followed by the reason) and the title of the open-file dialog.
inline constexpr std::string_view receivingText = "받는 중: ";
inline constexpr std::string_view savedText = "저장됨: ";
inline constexpr std::string_view fileReceivedText = "파일 받음 ";
inline constexpr std::string_view sentText = "보냄: ";
inline constexpr std::string_view fileSentText = "파일 보냄 ";
inline constexpr std::string_view cannotSaveText = "파일을 저장할 수 없습니다: ";
// Reasons after cannotSaveText for files the host refuses to take.
inline constexpr std::string_view badSizeText = "파일 크기가 올바르지 않습니다";
inline constexpr std::string_view longerThanAnnouncedText = "알려 준 크기보다 깁니다";
inline constexpr std::string_view tooManyFilesText = "동시에 받는 파일이 너무 많습니다";
inline constexpr std::string_view viewingBytesText = "이번 접속에서 받을 수 있는 양을 넘었습니다";
inline constexpr std::string_view lowDiskText = "디스크 여유 공간이 부족합니다";
inline constexpr std::string_view noViewerText = "접속 중인 사용자가 없습니다";
// A file that could not be read to its end: the status line and the
// viewer's note, each followed by the file's name.
inline constexpr std::string_view sendFailedText = "보내기 실패: ";
inline constexpr std::string_view cannotSendText = "파일을 끝까지 읽지 못해 보내지 못했습니다: ";
// The send-file button while a file is being picked or sent.
inline constexpr std::string_view sendBusyText = "이미 파일 보내기가 진행 중입니다";
inline constexpr std::string_view pickFileTitleText = "뷰어로 보낼 파일 선택";

// "보내는 중: <name> (<percent>%)".
[[nodiscard]] std::string sendingText(std::string_view name, std::int64_t percent);

// Durations: "%02d:%02d" below one hour, "%d:%02d:%02d" from one hour on.
[[nodiscard]] std::string fmtElapsed(std::chrono::nanoseconds d);

// The main window.
inline constexpr std::string_view subtitleText = "원격 지원 호스트";
inline constexpr std::string_view myIDText = "내 접속 ID";
inline constexpr std::string_view copyText = "복사";
inline constexpr std::string_view copiedText = "복사됨";
inline constexpr std::string_view tellYourIDText = "접속하려는 분에게 이 번호를 알려주세요";
inline constexpr std::string_view sendFileText = "파일 보내기";
inline constexpr std::string_view endConnectionText = "접속 종료";
inline constexpr std::string_view autostartText = "Windows 시작 시 자동 실행";
inline constexpr std::string_view adminRightsText = "관리자 권한";
inline constexpr std::string_view adminRightsHintText = "관리자 창·UAC 제어에 필요";
inline constexpr std::string_view adminRunningText = "실행 중";
inline constexpr std::string_view restartText = "다시 시작";
inline constexpr std::string_view recentActivityText = "최근 활동";
inline constexpr std::string_view noActivityText = "아직 활동이 없습니다";
inline constexpr std::string_view waitingLineText = "상대방이 ID를 입력하면 승인 팝업이 표시됩니다";
inline constexpr std::string_view offlineLineText = "네트워크와 서버 주소를 확인하는 중입니다";

// The tray menu (restartAsAdminText is its third entry).
inline constexpr std::string_view openWindowText = "창 열기";
inline constexpr std::string_view quitText = "종료";

// The approval popup.
inline constexpr std::string_view approvalCaptionText = "접속 요청";
inline constexpr std::string_view approvalTitleText = "원격 접속 요청";
inline constexpr std::string_view approvalWarningText =
    "이 PC의 화면을 보고 마우스·키보드를 사용하려고 합니다.\n모르는 사람이면 거절하세요.";
inline constexpr std::string_view refuseButtonText = "거절 (N)";
inline constexpr std::string_view allowButtonText = "허용 (Y)";

// The help texts of the command-line options.
inline constexpr std::string_view debugOptionText = "로그를 velmora.log에 기록";
inline constexpr std::string_view levelOptionText = "시작 화질 단계 0(최고)~6(최저). 이후 회선 상태에 따라 자동 조절";
inline constexpr std::string_view serverOptionText = "중계 서버 주소 (예: 192.168.0.10:8080)";
inline constexpr std::string_view trayOptionText = "창 없이 트레이로 시작 (자동 실행용)";

// The installer's refusal of a SERVER it cannot write to server.txt; it
// starts with the property as given, so that it is found in any log.
[[nodiscard]] std::string badServerValueText(std::string_view value);

// "화질 <index + 1>/<levels>", with " (자동)" in automatic mode.
[[nodiscard]] std::string qualityText(int index, int levels, bool automatic);

// The state label of the state card and the tray tooltip.
[[nodiscard]] std::string stateTitle(connState state);

// The nine-character ID as three groups of three ("123 456 789").
[[nodiscard]] std::string fmtID(std::string_view id);

// "Velmora원격지원 · <label> · ID <grouped id>".
[[nodiscard]] std::string trayTipText(connState state, std::string_view idShown);

// "%d초 후 자동으로 거절됩니다".
[[nodiscard]] std::string countdownText(int seconds);

// The one activity line for a run of connection requests refused without
// being shown (newer ones came before their turn): "접속 요청 <count>건
// 자동 거절 (마지막 <address>)".
[[nodiscard]] std::string passedOverText(std::uint64_t count, std::string_view lastAddress);

}  // namespace host
