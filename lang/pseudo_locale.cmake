# Writes OUT: the string table IN with every text marked as "[!! text ~~ !!]", so that a
# text shown without the marks did not come from the language module.
file(READ ${IN} table)
string(REGEX REPLACE "(,[ \t]*)\"([^\"\n]*)\"" "\\1\"[!! \\2 ~~ !!]\"" table "${table}")
file(WRITE ${OUT} "${table}")
