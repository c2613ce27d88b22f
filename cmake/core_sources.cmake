# The core's sources, relative to the project root: the one list that the main build, the
# sanitizer build (the main build with KELVARON_SANITIZE) and the libFuzzer build compile.
# The core uses the C++ standard library and the POSIX system interface only.
set(KELVARON_CORE_SOURCES
    telemetry/decode.cpp
    telemetry/encode.cpp
    telemetry/value_format.cpp
    telemetry/reception_time.cpp
    telemetry/record_selection.cpp
    telemetry/channel_selection.cpp
    loader/ax25_frame.cpp
    loader/byte_source.cpp
    loader/frame_hashes.cpp
    loader/kiss_reader.cpp
    loader/kiss_writer.cpp
    loader/satnogs.cpp
    loader/format_sniffer.cpp
    loader/mission_filter.cpp
    loader/load_run.cpp
    loader/read_ahead.cpp
    loader/log_files.cpp
    export/output_file.cpp
    export/csv_export.cpp
    export/tlm_report.cpp
    export/table_csv.cpp
    export/jsonl.cpp
    export/export_target.cpp
    export/snapshot.cpp
    config/settings.cpp
    limits/limits.cpp
    limits/limits_file.cpp
    limits/limits_text.cpp
    limits/alarm_program.cpp
    live/record_log.cpp
    live/kiss_tcp_session.cpp
    live/name_resolver.cpp
    live/log_follower.cpp)
