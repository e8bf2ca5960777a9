# Audio phrases read their files with the extractors' reader; the phrase
# database's instruments play through the playback library's attachment.
target_link_libraries(${QUORL_TARGET} PRIVATE extractors_midi music_playback)
# The fixtures of bad divisors, periods and lengths must return at once: a
# loop that never ends fails here instead of stalling the whole run.
set(QUORL_PHRASE_RETURN_AT_ONCE
    "PhraseNoteListTime.RefusedArgumentsChangeNothing"
    "PhraseNoteListTime.ReduceUnrenderedChordPicksAmongAll"
    "PhraseNoteListBeats.NormalizeOutOfOrderReturns"
    "PhraseNoteListTransfer.RhythmWithoutLengthChangesNothing"
    "PhraseSegments.ZeroLengthEventsEndTheWalk"
    "PhraseSegments.SourceAsDestination"
    "PhraseVariation.GroupWithoutLength"
    "PhraseVariation.IntoItselfAndRepeatable")
string(REPLACE ";" ":" quorl_phrase_filter "${QUORL_PHRASE_RETURN_AT_ONCE}")
add_test(NAME ${QUORL_TARGET}:return_at_once
         COMMAND ${QUORL_TARGET} --gtest_filter=${quorl_phrase_filter})
set_tests_properties(${QUORL_TARGET}:return_at_once PROPERTIES TIMEOUT 10
                     ENVIRONMENT GTEST_BRIEF=1 LABELS ${QUORL_TARGET}:)
