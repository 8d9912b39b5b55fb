#!/usr/bin/env bash
# Makes the video fixtures of the media DLL tests with the ffmpeg tool into a
# folder (the first argument; the second names the media fuzz target's seed
# that changes its rate): short H.264 and MPEG-4 clips in MP4, AVI and MKV at
# 25 and 29.97 frames per second, MPEG-1 in a program stream, MPEG-2 in a
# transport stream at 23.976, Sorenson H.263 in FLV, WMV 8 with WMA in ASF, a
# variable-rate 23.976 clip, MPEG-4 and XviD in AVI with B-frames, an MPEG
# program stream cut in the middle of a group of pictures, interlaced clips of
# both field orders, a 120 fps clip, one with audio only, one with two audio
# streams, an MP3 that turns from stereo to mono, FLV sounds whose rate changes
# near their end, MPEG clips with groups of 12 and 15 pictures, a chirp in
# eight sound formats, a longer Vorbis chirp with a long last page, the
# reference frames and PCM the tests compare with, and the clip of the benchmark.
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
rm -f done
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }
src="testsrc2=size=320x240:rate=25:duration=4"
tone="sine=frequency=440:sample_rate=48000:duration=4"
tone44="sine=frequency=440:sample_rate=44100:duration=4"
ff -f lavfi -i "$src" -f lavfi -i "$tone" -c:v libx264 -g 25 -pix_fmt yuv420p -c:a aac -ac 2 h264-25.mp4
ff -f lavfi -i "testsrc2=size=320x240:rate=30000/1001:duration=4" -f lavfi -i "$tone" \
  -c:v mpeg4 -q:v 3 -g 30 -c:a libmp3lame -ar 44100 mpeg4-2997.avi
ff -f lavfi -i "testsrc2=size=320x240:rate=2997/100:duration=4" -c:v libx264 -g 30 -pix_fmt yuv420p h264-2997.mkv
# The frames are flagged with the field order the encoder is told: x264 codes the
# fields in the order of its input frames, and writes the order it was told into
# its picture timing messages, so only flags and parameters together agree.
il="testsrc2=size=720x576:rate=25:duration=2"
ff -f lavfi -i "$il" -vf "setsar=64/45,setfield=tff" -c:v libx264 -flags +ildct+ilme \
  -x264-params tff=1 -pix_fmt yuv420p interlaced.mp4
ff -f lavfi -i "$il" -vf "setsar=16/15,setfield=bff" -c:v libx264 -flags +ildct+ilme \
  -x264-params bff=1 -pix_fmt yuv420p interlaced-bff.mp4
# The tool's first 12 frames of each, for the video objects' field tests.
for clip in interlaced.mp4 interlaced-bff.mp4; do
  ff -i $clip -frames:v 12 -f rawvideo -pix_fmt yuv420p first-$clip.yuv
done
# 120 frames per second, for the rule of how far behind a fast clip may run.
ff -f lavfi -i "testsrc2=size=320x240:rate=120:duration=1" -c:v libx264 -g 120 -pix_fmt yuv420p h264-120.mp4
ff -f lavfi -i "$src" -f lavfi -i "$tone" -c:v mpeg1video -q:v 3 -bf 2 -g 12 -c:a mp2 -f mpeg mpeg1-25.mpg
ff -f lavfi -i "testsrc2=size=320x240:rate=24000/1001:duration=4" -f lavfi -i "$tone" \
  -c:v mpeg2video -q:v 3 -bf 2 -g 12 -c:a mp2 mpeg2-film.ts
ff -f lavfi -i "$src" -f lavfi -i "$tone44" -c:v flv -q:v 3 -g 25 -c:a libmp3lame flv-25.flv
ff -f lavfi -i "$src" -f lavfi -i "$tone44" -c:v wmv2 -q:v 3 -g 25 -c:a wmav2 wmv2-25.wmv
# Every fourth frame left out, timestamps kept: the average rate is 17.98, the
# stream's own 23.976.
ff -f lavfi -i "testsrc2=size=320x240:rate=24000/1001:duration=4" -vf "select='not(eq(mod(n\,4)\,2))'" \
  -fps_mode passthrough -c:v libx264 -g 24 -pix_fmt yuv420p film-vfr.mp4
# A program stream that starts 30,000 bytes in: its first pictures lack their
# references, so decoding from the start first gives a later frame. The encoder's
# slices follow its thread count, and with them the bytes before the cut and the
# first packet's time (0.78 s with two threads, 0.70 s with one or three): the count
# is fixed so that the clip is the same on a machine of any size.
ff -f lavfi -i "testsrc2=size=320x240:rate=25:duration=5" -c:v mpeg2video -q:v 3 -bf 2 -g 25 -an -threads 2 \
  -f mpeg gop.mpg
tail -c +30001 gop.mpg > cut.mpg
ff -f lavfi -i "$tone" -c:a aac audio-only.m4a
ff -f lavfi -i "$src" -f lavfi -i "$tone" -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=4" \
  -map 0 -map 1 -map 2 -c:v libx264 -pix_fmt yuv420p -c:a aac two-audio.mkv
# Two MP3 files joined: 2 s of stereo, then 2 s of mono.
ff -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2" -ac 2 -c:a libmp3lame -write_xing 0 -id3v2_version 0 part-stereo.mp3
ff -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2" -ac 1 -c:a libmp3lame -write_xing 0 -id3v2_version 0 part-mono.mp3
cat part-stereo.mp3 part-mono.mp3 > joined.mp3
# Two MP3 files of different rates joined, both ways round: 2 s at 44.1 kHz and
# 2 s at 48 kHz.
ff -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=2" -ac 2 -c:a libmp3lame -write_xing 0 -id3v2_version 0 part-48k.mp3
cat part-stereo.mp3 part-48k.mp3 > rates-44-48.mp3
cat part-48k.mp3 part-stereo.mp3 > rates-48-44.mp3
# FLV clips whose sound changes its rate near the end: the media fuzz target's
# seed (8 samples at 5,512 Hz, then 61 at 22,050 Hz; less its first byte, which
# picks the name there), and 1 s at 11,025 Hz, 0.25 s at 44,100 Hz and 60
# samples at 22,050 Hz, PCM clips joined tag by tag (less each later file's
# 13-byte header); the tool's decode of the second stretch at the first rate.
tail -c +2 "$2" > rate-switch.flv
ff -f lavfi -i "sine=frequency=300:sample_rate=11025:duration=1" -c:a pcm_s16le -flvflags no_metadata part-11k.flv
ff -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=0.25" -c:a pcm_s16le -flvflags no_metadata \
  -output_ts_offset 1 part-44k.flv
ff -f lavfi -i "sine=frequency=500:sample_rate=22050" -af atrim=end_sample=60 -c:a pcm_s16le -flvflags no_metadata \
  -output_ts_offset 1.25 part-22k.flv
{ cat part-11k.flv; tail -c +14 part-44k.flv; tail -c +14 part-22k.flv; } > rates-tail.flv
ff -i part-11k.flv -f s16le pcm-part-11k.raw
ff -i part-44k.flv -ar 11025 -f s16le pcm-part-44k.raw
# 2 s of AAC twice over, the first frame of the second time damaged after its
# header (16 bytes of 0xFF): the decoder refuses that frame and goes on.
ff -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2" -ac 2 -c:a aac -f adts part.aac
{ cat part.aac; head -c 7 part.aac; printf '\xff%.0s' $(seq 16); tail -c +24 part.aac; } > damaged.aac
# The ffmpeg tool's own frame 37 of the 25 fps clip, planar 4:2:0.
ff -i h264-25.mp4 -vf "select=eq(n\,37)" -vsync 0 -frames:v 1 -f rawvideo -pix_fmt yuv420p frame37.yuv
for clip in mpeg1-25.mpg mpeg2-film.ts flv-25.flv wmv2-25.wmv; do
  ff -i $clip -vf "select=eq(n\,37)" -vsync 0 -frames:v 1 -f rawvideo -pix_fmt yuv420p frame37-${clip%.*}.yuv
done
# MPEG-1 and MPEG-2 in program streams and MPEG-2 in a transport stream with
# B-frames in groups of 12 and 15 pictures, beside the clips above; then the
# tool's own decode of every frame of each clip the frame tests walk through,
# and the time of each.
src3="testsrc2=size=320x240:rate=25:duration=3"
ff -f lavfi -i "$src3" -c:v mpeg2video -q:v 3 -bf 2 -g 12 -an -f vob mpeg2-g12.mpg
ff -f lavfi -i "$src3" -c:v mpeg1video -q:v 3 -bf 2 -g 15 -an -f mpeg mpeg1-g15.mpg
ff -f lavfi -i "$src3" -c:v mpeg2video -q:v 3 -bf 2 -g 15 -an -f vob mpeg2-g15.mpg
ff -f lavfi -i "$src3" -c:v mpeg2video -q:v 3 -bf 2 -g 15 -an mpeg2-g15.ts
# MPEG-4 in AVI with one and two B-frames between references, and XviD's own
# (its B-frames packed with the picture before them): AVI stamps packets in
# decoding order, so each picture comes out with the stamp of the packet after
# it, and after a seek the key frame comes out before the B-frames that lack it.
src5="testsrc2=size=320x240:rate=25:duration=5"
ff -f lavfi -i "$src5" -c:v mpeg4 -q:v 3 -g 25 -bf 1 mpeg4-bf1.avi
ff -f lavfi -i "$src5" -c:v mpeg4 -q:v 3 -g 25 -bf 2 mpeg4-bf2.avi
ff -f lavfi -i "$src5" -c:v libxvid -q:v 3 -g 25 -bf 2 xvid-bf2.avi
# The same stream under the tag "XVID" that XviD's own tools write (this
# encoder writes "xvid"): the DLL reports the XviD codec then.
ff -i xvid-bf2.avi -c copy -vtag XVID xvid-tag.avi
for clip in mpeg1-25.mpg mpeg2-g12.mpg mpeg1-g15.mpg mpeg2-g15.mpg mpeg2-film.ts mpeg2-g15.ts mpeg4-2997.avi h264-25.mp4 h264-2997.mkv \
  flv-25.flv wmv2-25.wmv mpeg4-bf1.avi mpeg4-bf2.avi xvid-bf2.avi xvid-tag.avi; do
  ff -i $clip -an -fps_mode passthrough -f rawvideo -pix_fmt yuv420p frames-$clip.yuv
  ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time -of csv=p=0 $clip > times-$clip.txt
done
# Sounds for the media DLL, a chirp in each channel so that a stretch of it tells
# its time, and the tool's own decode of each to 16-bit PCM at its own rate.
chirp="aevalsrc=0.5*sin(2*PI*(200+150*t)*t)|0.4*sin(2*PI*(900-100*t)*t):s=44100:d=4"
ff -f lavfi -i "$chirp" -c:a wmav2 -b:a 128k chirp.wma
# The AAC encoder's noise substitution is left off: the decoder fills such bands
# from a random generator whose state depends on every frame decoded since it
# opened, so after a seek they never equal a decode from the start (the tool's
# own seeks differ there as well).
ff -f lavfi -i "$chirp" -c:a aac -b:a 128k -aac_pns 0 chirp.m4a
ff -f lavfi -i "$chirp" -c:a aac -b:a 128k -aac_pns 0 -f adts chirp.aac
ff -f lavfi -i "$chirp" -ar 22050 -c:a libmp3lame chirp22.mp3
ff -f lavfi -i "$chirp" -c:a libmp3lame chirp44.mp3
ff -f lavfi -i "$chirp" -c:a libvorbis chirp.ogg
ff -f lavfi -i "$chirp" -c:a libopus chirp.opus
ff -f lavfi -i "$chirp" -c:a libvorbis chirp.mka
# 28 s of the chirp in Vorbis pages of up to 10 s: the last page holds the last
# 4.3 s, more than an audio seek goes back before its time.
ff -f lavfi -i "${chirp%:d=4}:d=28" -c:a libvorbis -page_duration 10000000 chirp-long-pages.ogg
for sound in chirp.wma chirp.m4a chirp.aac chirp22.mp3 chirp44.mp3 chirp.ogg chirp.opus chirp.mka chirp-long-pages.ogg; do
  ff -i $sound -f s16le -c:a pcm_s16le pcm-$sound.raw
done
# The benchmark's clip: 10 s of 1280 x 720 H.264.
ff -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=10" -c:v libx264 -preset fast -g 50 -pix_fmt yuv420p bench720.mp4
touch done
