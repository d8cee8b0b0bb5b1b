// Play and stop, seeking by click, and the loop back at the end of the file.
#include "ui/frmMain.h"

// Runs on the audio library's decoding thread when the play channel reaches its end; it only
// reads LoopStart. A LoopStart past this file's end (kept from a longer file) restarts at 0;
// so does one exactly at the end (a press on the column that starts there), which would
// leave the channel at its end and end the playback instead of repeating it.
void EndOfPlaySync(HSYNC, DWORD channel, DWORD, void*) {
  const QWORD loopStart = LoopStart;
  if (loopStart >= BASS_ChannelGetLength(channel, BASS_POS_BYTE) ||
      !BASS_ChannelSetPosition(channel, loopStart, BASS_POS_BYTE)) {
    BASS_ChannelSetPosition(channel, 0, BASS_POS_BYTE);
  }
}

void StoreLoopStart(QWORD position) { LoopStart = position; }

// The load's playback steps: the end sync lives as long as the channel.
void TForm1::StartPlayback() {
  BASS_ChannelSetSync(PlayChannel, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, EndOfPlaySync, nullptr);
  if (cbPlayFile->isChecked()) BASS_ChannelPlay(PlayChannel, FALSE);
}

void TForm1::cbPlayFileClick() {
  if (PlayChannel == 0) return;
  if (cbPlayFile->isChecked()) {
    BASS_ChannelPlay(PlayChannel, FALSE);
  } else {
    BASS_ChannelStop(PlayChannel);
  }
}

// Any button; the press neither starts nor stops playback.
void TForm1::PBMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int X, int) {
  // 64-bit: long multichannel files pass 4 GiB of play data.
  MovePlayback(static_cast<QWORD>(std::max(X, 0)) * BytesPerColumn);
}

void TForm1::MovePlayback(QWORD position) {
  StoreLoopStart(position);
  BASS_ChannelSetPosition(PlayChannel, LoopStart, BASS_POS_BYTE);
}

// Bound to the display; changes nothing that can be seen or heard.
void TForm1::PBMouseMove(Qt::KeyboardModifiers, int, int) {}

// Bound to the display; changes nothing that can be seen or heard.
void TForm1::PBMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {}
