/*
 * A recording-only audio device for the audio tests: every playout call fails or reports nothing,
 * and recording never produces samples by itself. The expected order is attachTransport, then
 * initRecording, then startRecording. attachTransport zeroes the transport's formats, and
 * initRecording sets the recording side to 48000 Hz stereo. startRecording fails unless
 * initRecording has run since the last stopRecording. The public fields let a test check which
 * device was chosen and how many starts succeeded.
 */
#pragma once

#include "platform/pulse/AudioDevice.h"

// A recording device that reports 48000 Hz stereo to its transport and records nothing by itself:
// the test delivers blocks through the transport.
class FakeAudioDevice : public qn::platform::AudioDevice
{
public:
    int init() override { return inited = true, 0; }
    int terminate() override { return inited = false, 0; }
    bool initialized() const override { return inited; }
    int playoutDevices() override { return 0; }
    int recordingDevices() override { return 1; }
    int playoutDeviceName(int, DeviceName &) override { return -1; }
    int recordingDeviceName(int, DeviceName &out) override { return out = {"fake", "fake"}, 0; }
    int setPlayoutDevice(int) override { return -1; }
    // Stores the index as given, with no range check, so a test can compare it with the index it
    // asked for.
    int setRecordingDevice(int index) override { return selected = index, 0; }
    int playoutIsAvailable(bool &a) override { return a = false, 0; }
    int initPlayout() override { return -1; }
    bool playoutIsInitialized() const override { return false; }
    int recordingIsAvailable(bool &a) override { return a = true, 0; }
    int initRecording() override
    {
        // Without an attached transport, initRecording only marks the device prepared, and no
        // recording format is pushed anywhere.
        if (transport) {
            transport->setRecordingRate(48000);
            transport->setRecordingChannels(2);
        }
        return prepared = true, 0;
    }
    bool recordingIsInitialized() const override { return prepared; }
    int startPlayout() override { return -1; }
    int stopPlayout() override { return 0; }
    bool playing() const override { return false; }
    // Counts only successful starts. For example, the sequence initRecording, startRecording,
    // stopRecording, initRecording, startRecording leaves starts at 2. Leaving out the second
    // initRecording makes the second start return -1, and starts stays at 1.
    int startRecording() override { return prepared ? (rec = true, ++starts, 0) : -1; }
    // Clears prepared as well as rec, so each run must call initRecording again before
    // startRecording.
    int stopRecording() override { return rec = prepared = false, 0; }
    bool recording() const override { return rec; }
    int setWaveOutVolume(uint16_t, uint16_t) override { return -1; }
    int waveOutVolume(uint16_t &, uint16_t &) const override { return -1; }
    int setStereoPlayout(bool) override { return 0; }
    bool stereoPlayout() const override { return true; }
    int setStereoRecording(bool) override { return 0; }
    bool stereoRecording() const override { return true; }
    int playoutDelayMs(uint16_t &ms) const override { return ms = 0, 0; }
    int recordingDelayMs(uint16_t &ms) const override { return ms = 0, 0; }
    bool playoutWarning() const override { return false; }
    bool playoutError() const override { return false; }
    bool recordingWarning() const override { return false; }
    bool recordingError() const override { return false; }
    void clearPlayoutWarning() override {}
    void clearPlayoutError() override {}
    void clearRecordingWarning() override {}
    void clearRecordingError() override {}
    // Controls the audio chain does not use: not available.
    int activeAudioLayer(AudioLayer &l) const override { return l = AudioLayer::PlatformDefault, 0; }
    int setPlayoutDevice(DeviceRole) override { return -1; }
    // Choosing by role records kDefaultDevice rather than an index, so a test can tell the two
    // kinds of selection apart.
    int setRecordingDevice(DeviceRole) override { return selected = kDefaultDevice, 0; }
    int initSpeaker() override { return -1; }
    bool speakerIsInitialized() const override { return false; }
    int initMicrophone() override { return -1; }
    bool microphoneIsInitialized() const override { return false; }
    int speakerVolumeIsAvailable(bool &a) override { return a = false, 0; }
    int setSpeakerVolume(uint32_t) override { return -1; }
    int speakerVolume(uint32_t &) override { return -1; }
    int maxSpeakerVolume(uint32_t &) const override { return -1; }
    int minSpeakerVolume(uint32_t &) const override { return -1; }
    int speakerVolumeStepSize(uint16_t &) const override { return -1; }
    int microphoneVolumeIsAvailable(bool &a) override { return a = false, 0; }
    int setMicrophoneVolume(uint32_t) override { return -1; }
    int microphoneVolume(uint32_t &) override { return -1; }
    int maxMicrophoneVolume(uint32_t &) const override { return -1; }
    int minMicrophoneVolume(uint32_t &) const override { return -1; }
    int microphoneVolumeStepSize(uint16_t &) const override { return -1; }
    int speakerMuteIsAvailable(bool &a) override { return a = false, 0; }
    int setSpeakerMute(bool) override { return -1; }
    int speakerMute(bool &) override { return -1; }
    int microphoneMuteIsAvailable(bool &a) override { return a = false, 0; }
    int setMicrophoneMute(bool) override { return -1; }
    int microphoneMute(bool &) override { return -1; }
    int microphoneBoostIsAvailable(bool &a) override { return a = false, 0; }
    int setMicrophoneBoost(bool) override { return -1; }
    int microphoneBoost(bool &) const override { return -1; }
    int stereoPlayoutIsAvailable(bool &a) const override { return a = true, 0; }
    int stereoRecordingIsAvailable(bool &a) const override { return a = true, 0; }
    int setPlayoutBuffer(BufferType, uint16_t) override { return 0; }
    int playoutBuffer(BufferType &t, uint16_t &ms) const override
    {
        return t = BufferType::Adaptive, ms = 0, 0;
    }
    // Zeroes the recording and playout formats on the new transport. The playout side stays at 0,
    // and the recording side stays at 0 until initRecording sets it.
    int attachTransport(qn::platform::AudioTransport *t) override
    {
        transport = t;
        t->setRecordingRate(0);
        t->setPlayoutRate(0);
        t->setRecordingChannels(0);
        t->setPlayoutChannels(0);
        return 0;
    }

    qn::platform::AudioTransport *transport = nullptr;
    bool inited = false, prepared = false, rec = false;
    // Stays -2 until one of the two setRecordingDevice overloads stores an index or
    // kDefaultDevice.
    int selected = -2;
    // Incremented only by a startRecording that returns 0.
    int starts = 0;
};
