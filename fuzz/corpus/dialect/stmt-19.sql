SELECT A FROM T GROUP -- why
 /* not */ BY A